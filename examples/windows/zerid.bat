@echo off
rem zerid.bat: report the source card file (the twin of zerid.sh). The name
rem is used in quotes only, so that no character of it runs anything.
setlocal
set cards=0
for /f "delims=" %%l in ('find "^CS" ^< "%~1"') do set /a cards+=1
echo compile: "%~1" (%cards% cards) 1>&2
