@echo off
rem qelstart.cmd: starts bin\qelstart.exe from this file's folder with
rem COMSPEC set to the bin\doscmd.exe beside it, for this run only, so that
rem D runs doscmd's DATE and TIME (the per-user clock) and not cmd.exe's
rem (the Windows clock). The programs are in bin\ so that the name a user
rem types, qelstart, finds this file on PATH and never qelstart.exe.
rem The run records the directory it ends in, in a new file of its own under
rem %TEMP% (QEL_CWD_FILE); when that names an existing directory, the console
rem this was started from changes into it, as DOS keeps the current
rem directory. The program's exit status is passed on. Nothing here runs a
rem pipe or FOR /F on a command, since cmd.exe starts those through COMSPEC.
setlocal EnableExtensions DisableDelayedExpansion
call :locate
call :sweep_records
set "QEL_CWD_FILE="
set "record_folder="
call :make_record
set "ComSpec=%here%bin\doscmd.exe"
"%here%bin\qelstart.exe" %*
set "status=%ERRORLEVEL%"

set "target="
rem FOR /F on a file, not SET /P: some cmd.exe take a last line without a
rem line end, as the record is, for one with its last character cut.
if defined QEL_CWD_FILE if exist "%QEL_CWD_FILE%" for /f "usebackq delims=" %%p in ("%QEL_CWD_FILE%") do set "target=%%p"
if defined record_folder rd /s /q "%record_folder%"
rem Only an absolute path with a drive letter that names an existing
rem directory: cmd.exe cannot stand in a \\server\share folder.
if not defined target goto finish
if not "%target:~1,2%"==":\" goto finish
set "attributes=-"
for %%d in ("%target%") do set "attributes=%%~ad-"
if not "%attributes:~0,1%"=="d" goto finish
rem The directory is handed over on the directory stack, never as text:
rem ENDLOCAL gives back the directory current at SETLOCAL, and a path on
rem the line after it would be expanded again in the caller's mode (with
rem delayed expansion on, as in a batch file that set it, a ! is lost).
cd /d "%target%"
pushd .
endlocal & popd & exit /b %status%

:finish
endlocal & exit /b %status%

rem The folder of this file, with a trailing \, in `here`. Taken in a
rem subroutine, where %~dp0 is this file's folder even when the console
rem found it through PATH by a quoted name.
:locate
set "here=%~dp0"
exit /b

rem Removes the records that launches no longer running left under %TEMP%
rem (a console closed during a run, Ctrl-Break answered Y). The program
rem holds its record from its start to its end without delete sharing, so
rem a run's own is never taken: only an empty record that can be deleted
rem goes, with its folder. A folder with no record yet is a launch about to
rem start the program, and a filled one a launcher about to read it. Not
rem FOR /D on a quoted pattern, which some cmd.exe match to nothing; one
rem command a line in its body, as some run a line's & after the loop.
:sweep_records
if not defined TEMP exit /b
set "attributes=-"
for %%d in ("%TEMP%") do set "attributes=%%~ad-"
if not "%attributes:~0,1%"=="d" exit /b
pushd "%TEMP%"
for /d %%f in (qelstart-*) do (
	set "stale=%%~ff"
	call :sweep_record
)
popd
exit /b

rem The folder `stale`, removed when its record is empty and can be deleted.
:sweep_record
set "size=-"
for %%r in ("%stale%\cwd") do if exist "%%~r" set "size=%%~zr"
if "%size%"=="0" del /q "%stale%\cwd" 2>nul
if "%size%"=="0" if not exist "%stale%\cwd" rd "%stale%" 2>nul
exit /b

rem A new folder under %TEMP% for the run's record, in `record_folder`, and
rem QEL_CWD_FILE naming the record in it, which the program makes. MD
rem fails when the name is taken, so two consoles never share a record. No
rem && or ||: the status they test is not the same on every cmd.exe.
rem Without a usable %TEMP% the run records nothing for the console.
:make_record
if not defined TEMP exit /b
set "attributes=-"
for %%d in ("%TEMP%") do set "attributes=%%~ad-"
if not "%attributes:~0,1%"=="d" exit /b
set /a tries=0
:next_name
set /a tries+=1
if %tries% gtr 20 exit /b
set "folder=%TEMP%\qelstart-%RANDOM%-%RANDOM%"
rem ERRORLEVEL is cleared first: MD sets it on failure only.
(call )
md "%folder%" 2>nul
if errorlevel 1 goto next_name
set "record_folder=%folder%"
set "QEL_CWD_FILE=%folder%\cwd"
exit /b
