@echo off
rem join.bat: joins the .cap files of the folder "in" into joined.cap.
rem The report and the exit code go to join.log.
rem Kept in Shift-JIS (ANSI): saved as UTF-8, its Japanese search strings break.
setlocal
set count=0
for %%f in (in\*.cap) do set /a count+=1
if %count%==0 (
  echo No .cap file in the folder "in". Nothing was done.
  pause
  exit /b 1
)
set files=
for %%f in (in\*.cap) do call :add "%%f"
capjoin joined.cap %files% > join.log
set status=%errorlevel%
>> join.log echo exit code: %status%
type join.log
set read=0
for /f %%n in ('find /c "から読み取っています" ^< join.log') do set read=%%n
set failed=0
if not "%status%"=="0" set failed=1
if not "%read%"=="%count%" set failed=1
find "警告" < join.log > nul
if not errorlevel 1 set failed=1
find "注意" < join.log > nul
if not errorlevel 1 set failed=1
echo.
echo %count% files named, %read% read, exit code %status%.
if %failed%==0 (echo OK: joined.cap is complete.) else (echo *** NOT OK: read join.log before using joined.cap ***)
pause
exit /b %failed%

:add
set files=%files% %1
exit /b
