@ECHO OFF
REM JOIN.BAT [FOLDER]: joins FOLDER\DAY01.CAP to FOLDER\DAY14.CAP (FOLDER: IN
REM by default) into JOINED.CAP, in the current folder: DAY01.CAP alone into
REM PART1.CAP, whose report shows that it opens the join with its version
REM record, DAY02.CAP to DAY14.CAP in three parts (PART2.CAP to PART4.CAP),
REM then the parts into JOINED.CAP. The reports go to PART1.LOG to PART4.LOG
REM and JOIN.LOG, the checks to CHECK.TXT, which is shown at the end. A FOLDER
REM of up to 12 characters keeps each command line within DOS's 126.
SET F=%1
IF "%F%"=="" SET F=IN
ECHO Checks of the join of %F%\DAY01.CAP to %F%\DAY14.CAP> CHECK.TXT
CAPJOIN PART1.CAP %F%\DAY01.CAP > PART1.LOG
IF ERRORLEVEL 1 ECHO *** PART1.LOG: exit code not 0 ***>> CHECK.TXT
CAPJOIN PART2.CAP %F%\DAY02.CAP %F%\DAY03.CAP %F%\DAY04.CAP %F%\DAY05.CAP %F%\DAY06.CAP > PART2.LOG
IF ERRORLEVEL 1 ECHO *** PART2.LOG: exit code not 0 ***>> CHECK.TXT
CAPJOIN PART3.CAP %F%\DAY07.CAP %F%\DAY08.CAP %F%\DAY09.CAP %F%\DAY10.CAP > PART3.LOG
IF ERRORLEVEL 1 ECHO *** PART3.LOG: exit code not 0 ***>> CHECK.TXT
CAPJOIN PART4.CAP %F%\DAY11.CAP %F%\DAY12.CAP %F%\DAY13.CAP %F%\DAY14.CAP > PART4.LOG
IF ERRORLEVEL 1 ECHO *** PART4.LOG: exit code not 0 ***>> CHECK.TXT
CAPJOIN JOINED.CAP PART1.CAP PART2.CAP PART3.CAP PART4.CAP > JOIN.LOG
IF ERRORLEVEL 1 ECHO *** JOIN.LOG: exit code not 0 ***>> CHECK.TXT
REM A FIND that runs gives 0 when it finds the text and 1 when it does not.
REM CAPJOIN alone ends with ERRORLEVEL 0, which a FIND that does not run
REM leaves as it is: the second test sees that.
CAPJOIN > NUL
FIND "Checks" CHECK.TXT > NUL
IF ERRORLEVEL 1 GOTO NOFIND
FIND "no such line" CHECK.TXT > NUL
IF NOT ERRORLEVEL 1 GOTO NOFIND
REM Each log: the files read; the tags in its lines but the reading lines,
REM whose names could hold anything; a log with a tag is shown whole.
FIND /C "から読み取っています" PART1.LOG > COUNT.TXT
FIND ": 1" COUNT.TXT > NUL
IF ERRORLEVEL 1 ECHO *** PART1.LOG: not 1 files read ***>> CHECK.TXT
FIND /V "から読み取っています" < PART1.LOG > LINES.TXT
FIND "成功通知: バージョンレコードを検出し" < LINES.TXT > NUL
IF ERRORLEVEL 1 ECHO *** PART1.LOG: the first file has no version record ***>> CHECK.TXT
SET SHOW=
FIND "失敗警告: " < LINES.TXT > NUL
IF NOT ERRORLEVEL 1 SET SHOW=1
FIND "  注意  : " < LINES.TXT > NUL
IF NOT ERRORLEVEL 1 SET SHOW=1
FIND "  警告  : " < LINES.TXT > NUL
IF NOT ERRORLEVEL 1 SET SHOW=1
IF "%SHOW%"=="1" ECHO *** PART1.LOG holds a warning: ***>> CHECK.TXT
IF "%SHOW%"=="1" TYPE PART1.LOG >> CHECK.TXT
FIND /C "から読み取っています" PART2.LOG > COUNT.TXT
FIND ": 5" COUNT.TXT > NUL
IF ERRORLEVEL 1 ECHO *** PART2.LOG: not 5 files read ***>> CHECK.TXT
FIND /V "から読み取っています" < PART2.LOG > LINES.TXT
SET SHOW=
FIND "失敗警告: " < LINES.TXT > NUL
IF NOT ERRORLEVEL 1 SET SHOW=1
FIND "  注意  : " < LINES.TXT > NUL
IF NOT ERRORLEVEL 1 SET SHOW=1
FIND "  警告  : " < LINES.TXT > NUL
IF NOT ERRORLEVEL 1 SET SHOW=1
IF "%SHOW%"=="1" ECHO *** PART2.LOG holds a warning: ***>> CHECK.TXT
IF "%SHOW%"=="1" TYPE PART2.LOG >> CHECK.TXT
FIND /C "から読み取っています" PART3.LOG > COUNT.TXT
FIND ": 4" COUNT.TXT > NUL
IF ERRORLEVEL 1 ECHO *** PART3.LOG: not 4 files read ***>> CHECK.TXT
FIND /V "から読み取っています" < PART3.LOG > LINES.TXT
SET SHOW=
FIND "失敗警告: " < LINES.TXT > NUL
IF NOT ERRORLEVEL 1 SET SHOW=1
FIND "  注意  : " < LINES.TXT > NUL
IF NOT ERRORLEVEL 1 SET SHOW=1
FIND "  警告  : " < LINES.TXT > NUL
IF NOT ERRORLEVEL 1 SET SHOW=1
IF "%SHOW%"=="1" ECHO *** PART3.LOG holds a warning: ***>> CHECK.TXT
IF "%SHOW%"=="1" TYPE PART3.LOG >> CHECK.TXT
FIND /C "から読み取っています" PART4.LOG > COUNT.TXT
FIND ": 4" COUNT.TXT > NUL
IF ERRORLEVEL 1 ECHO *** PART4.LOG: not 4 files read ***>> CHECK.TXT
FIND /V "から読み取っています" < PART4.LOG > LINES.TXT
SET SHOW=
FIND "失敗警告: " < LINES.TXT > NUL
IF NOT ERRORLEVEL 1 SET SHOW=1
FIND "  注意  : " < LINES.TXT > NUL
IF NOT ERRORLEVEL 1 SET SHOW=1
FIND "  警告  : " < LINES.TXT > NUL
IF NOT ERRORLEVEL 1 SET SHOW=1
IF "%SHOW%"=="1" ECHO *** PART4.LOG holds a warning: ***>> CHECK.TXT
IF "%SHOW%"=="1" TYPE PART4.LOG >> CHECK.TXT
FIND /C "から読み取っています" JOIN.LOG > COUNT.TXT
FIND ": 4" COUNT.TXT > NUL
IF ERRORLEVEL 1 ECHO *** JOIN.LOG: not 4 files read ***>> CHECK.TXT
FIND /V "から読み取っています" < JOIN.LOG > LINES.TXT
SET SHOW=
FIND "失敗警告: " < LINES.TXT > NUL
IF NOT ERRORLEVEL 1 SET SHOW=1
FIND "  注意  : " < LINES.TXT > NUL
IF NOT ERRORLEVEL 1 SET SHOW=1
FIND "  警告  : " < LINES.TXT > NUL
IF NOT ERRORLEVEL 1 SET SHOW=1
IF "%SHOW%"=="1" ECHO *** JOIN.LOG holds a warning: ***>> CHECK.TXT
IF "%SHOW%"=="1" TYPE JOIN.LOG >> CHECK.TXT
GOTO VERDICT
:NOFIND
ECHO *** FIND missing or without ERRORLEVEL: nothing checked ***>> CHECK.TXT
:VERDICT
CAPJOIN > NUL
FIND "***" CHECK.TXT > NUL
IF ERRORLEVEL 1 ECHO OK: JOINED.CAP is complete.>> CHECK.TXT
IF NOT ERRORLEVEL 1 ECHO *** NOT OK: read CHECK.TXT before using JOINED.CAP ***>> CHECK.TXT
TYPE CHECK.TXT
SET F=
SET SHOW=
