@echo off
rem zel.bat: list the cards of the card file (the twin of zel.sh)
find "^CS" < "%~1" 1>&2
