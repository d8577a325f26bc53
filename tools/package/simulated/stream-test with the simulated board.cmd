@echo off
rem Opens a console in which stream-test runs against the simulated board of
rem this folder (named "PX-4471 (simulated)"). The simulated TRESKO.dll is
rem found through PATH, in this console only; nothing is copied.
rem With arguments, runs stream-test with them once and ends with its status.
setlocal
rem Opened from inside a zip, this script is alone in a temporary folder.
if not exist "%~dp0..\stream-test.exe" (
  echo Extract the whole zip first, then run this script from the extracted folder.
  pause
  exit /b 1
)
set "PATH=%~dp0;%~dp0..;%PATH%"
if not "%~1"=="" goto once
cd /d "%~dp0.."
title stream-test with the simulated board
echo stream-test runs here against the simulated board "PX-4471 (simulated)".
echo Try: stream-test --count 100       stream-test --help
echo.
stream-test.exe
cmd /k
exit /b

:once
stream-test.exe %*
exit /b %errorlevel%
