@echo off
rem join-parts.bat: joins the .cap files of the folder "in" into joined.cap,
rem 50 files a part: part1.cap (log part1.log), part2.cap (log part2.log)...,
rem then the parts (log joined.log).
rem Kept in Shift-JIS (ANSI): saved as UTF-8, its Japanese search strings break.
setlocal
set size=50
set part=0
set count=0
set files=
set failed=0
for %%f in (in\*.cap) do call :add "%%f"
if %count% gtr 0 call :part
if %part%==0 (
  echo No .cap file in the folder "in". Nothing was done.
  pause
  exit /b 1
)
set files=
for /l %%p in (1,1,%part%) do call :name part%%p.cap
set count=%part%
call :join joined.cap joined.log
echo.
if %failed%==0 (echo OK: joined.cap is complete.) else (echo *** NOT OK: read the logs above before using joined.cap ***)
pause
exit /b %failed%

:add
set files=%files% %1
set /a count+=1
if %count%==%size% call :part
exit /b

:part
set /a part+=1
call :join part%part%.cap part%part%.log
set files=
set count=0
exit /b

:name
set files=%files% %1
exit /b

:join
capjoin %1 %files% > %2
set status=%errorlevel%
>> %2 echo exit code: %status%
set read=0
for /f %%n in ('find /c "から読み取っています" ^< %2') do set read=%%n
echo %2: %count% files named, %read% read, exit code %status%.
if not "%status%"=="0" set failed=1
if not "%read%"=="%count%" set failed=1
find "警告" < %2
if not errorlevel 1 set failed=1
find "注意" < %2
if not errorlevel 1 set failed=1
exit /b
