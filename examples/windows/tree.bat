@echo off
rem tree.bat: write a one-card tree file (the twin of tree.sh)
> "%~1" echo ^^CS900
>> "%~1" echo.
>> "%~1" echo Tree
>> "%~1" echo ^^CE
