@echo off
rem join.bat [FOLDER]: joins the .cap files of FOLDER (default: in), in the
rem order of their names, into joined.cap beside this file, wherever it is
rem started from. One run, whose report and exit code go to join.log, when one
rem command line holds every name; else runs of as many as a line holds
rem (part1.cap with part1.log, part2.cap...), then the parts into joined.cap
rem (join.log), in parts of parts when the parts do not fit one line.
rem Kept in Shift-JIS (ANSI): saved as UTF-8, its Japanese search strings break.
setlocal
rem The files that a run takes at most; 0: as many as a command line holds.
set size=0
pushd "%~dp0"
set "home=%cd%"
set "folder=%~1"
if not defined folder set folder=in
set named=0
set given=0
set level=0
set count=0
set part=0
set files=*
set full=
set failed=0
set first=1
pushd "%folder%" 2>nul && (
  for %%d in (.) do echo Folder: %%~fd
  for %%f in (*) do (
    set "name=%%f"
    set "attributes=%%~af"
    call :found
  )
  popd
)
if %named%==0 (
  echo No .cap file in the folder "%folder%". Nothing was done.
  popd
  pause
  exit /b 1
)
if %part%==0 if %size%==0 (
  call :run joined.cap join.log 1
  goto verdict
)
set before=0
:level
call :flush
set level=1
set /a from=before+1
set before=%part%
for /l %%p in (%from%,1,%before%) do (
  set "source=part%%p.cap"
  call :add
)
if not %part%==%before% goto level
call :run joined.cap join.log 0
:verdict
if not %part%==0 echo.
rem Every file found went into a run: cmd can lose one that it adds to a line
rem grown too long.
if not "%given%"=="%named%" (
  echo %named% files found, %given% given to capjoin.
  set failed=1
)
rem Every other file of the folder, hidden and system files too.
pushd "%folder%"
for /f "eol=/ delims=" %%n in ('dir /b /a:-d-h-s 2^>nul') do if /i not "%%~xn"==".cap" echo not joined: %%n
for /f "eol=/ delims=" %%n in ('dir /b /a:h-d 2^>nul') do echo not joined: %%n
for /f "eol=/ delims=" %%n in ('dir /b /a:s-h-d 2^>nul') do echo not joined: %%n
popd
if %part%==0 (set logs=join.log) else (set logs=the logs above)
if %failed%==0 (echo OK: joined.cap is complete.) else (echo *** NOT OK: read %logs% before using joined.cap ***)
popd
pause
exit /b %failed%

rem A file of the folder: a capture when its own extension is .cap in any case
rem (a pattern *.cap would take x.capture too, by its 8.3 name X~1.CAP) and
rem it is neither hidden nor system, which cmd's for leaves out on Windows.
:found
if not "%attributes:~3,2%"=="--" exit /b
if /i not "%name:~-4%"==".cap" exit /b
set "source=%folder%\%name%"
set /a named+=1
goto add

rem Adds a name to the run's line; a line that is full is first run as a part.
rem The line's mark *, which no name holds, is in its last 7000 characters
rem until the names pass them.
:add
if defined full call :flush
set files=%files% "%source%"
set /a count+=1
set "full=%files:~-7000,1%"
if "%full:"=%"=="*" set full=
if %count%==%size% set full=1
exit /b

:flush
set /a part+=1
call :run part%part%.cap part%part%.log 0
set files=*
set count=0
set full=
exit /b

rem :run DEST LOG WHOLE: one run, its report, standard error and exit code into
rem LOG, and its checks. WHOLE 1 shows the log; 0 shows each line with a tag
rem after the reading line of the file it came from, each after its number.
:run
pushd "%home%"
capjoin %1 %files:~1% > %2 2>&1
set status=%errorlevel%
>> %2 echo exit code: %status%
set read=0
for /f %%n in ('find /c "から読み取っています" ^< %2') do set read=%%n
if %3==1 (
  type %2
  echo.
)
echo %2: %count% files named, %read% read, exit code %status%.
if %level%==0 set /a given+=count
if not "%status%"=="0" set failed=1
if not "%read%"=="%count%" set failed=1
rem The tags anywhere in a line, but in the reading lines, whose names could
rem hold anything.
set shown=
for /f "delims=:" %%a in ('findstr /n /v /l /c:"から読み取っています" %2 ^| findstr /l /c:"失敗警告: " /c:"  注意  : " /c:"  警告  : "') do (
  set failed=1
  if %3==0 call :tagged %%a %2
)
if %first%==1 call :version %2
set first=0
popd
exit /b

rem :tagged N LOG: line N of LOG, after the reading line before it (once),
rem each after its number in LOG.
:tagged
set last=
for /f "delims=:" %%r in ('findstr /n /l /c:"から読み取っています" %2') do if %%r lss %1 set last=%%r
if not defined last goto tag
if "%last%"=="%shown%" goto tag
set shown=%last%
findstr /n /l /c:"から読み取っています" %2 | findstr /b /l /c:"%last%:"
:tag
findstr /n /v /l /c:"から読み取っています" %2 | findstr /b /l /c:"%1:"
exit /b

rem :version LOG: the first file opens the join with its version record: its
rem notice stands before the second reading line (a lone file: in its report).
:version
set second=
set notice=
for /f "skip=1 delims=:" %%r in ('findstr /n /l /c:"から読み取っています" %1') do if not defined second set second=%%r
for /f "delims=:" %%r in ('findstr /n /v /l /c:"から読み取っています" %1 ^| findstr /l /c:"成功通知: バージョンレコードを検出し"') do if not defined notice set notice=%%r
if not defined notice goto noversion
if not defined second exit /b
if %notice% lss %second% exit /b
:noversion
echo %1: the first file has no version record.
set failed=1
exit /b
