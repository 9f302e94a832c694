#pragma once
// Starting sibling programs and handing files to the desktop's opener.

#include <string>
#include <string_view>

namespace qvix {

// Starts a command line such as "C:\QVIX\HAVO.EXE xsx": the program path is
// resolved through the drive, the rest split at blanks into arguments. The
// program runs in a new session, is never waited for and outlives this one; a
// Windows executable (it begins with "MZ") goes through wine when wine is on
// PATH, in the environment's WINEPREFIX. Returns whether a process was
// started; callers ignore it.
bool startProgram(std::string_view commandLine);

// Opens a Windows Help file such as "c:\QVIX\ORBELIN.hlp" in wine's viewer,
// "wine winhlp32 PATH", when wine is on PATH, started like a sibling. PATH is
// the file's Windows path: C:\... when drive C: is wine's, else what
// "winepath -w" makes of the local path. Without wine the file goes to the
// desktop's opener. Returns false when nothing could be started.
bool openHelpFile(std::string_view literal);

// Hands a local file to the desktop's opener (xdg-open on PATH) without
// waiting. Returns false when no opener could be started.
bool openWithDesktop(const std::string& localPath);

}  // namespace qvix
