@echo off
rem Starts StreamTest with the simulated board of this folder (named
rem "PX-4471 (simulated)"), to try the program without a PX-4471. The
rem simulated TRESKO.dll is found through PATH, for this start only: Windows
rem looks beside the program and in its own folders first, so an installed
rem vendor library is never replaced, and nothing is copied.
setlocal
rem Opened from inside a zip, this script is alone in a temporary folder.
if not exist "%~dp0..\StreamTest.exe" (
  echo Extract the whole zip first, then run this script from the extracted folder.
  pause
  exit /b 1
)
set "PATH=%~dp0;%PATH%"
start "" "%~dp0..\StreamTest.exe"
