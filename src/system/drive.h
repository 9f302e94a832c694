#pragma once
// The program names its files by their literal Windows paths under C:\QVIX\.
// Drive C: is the folder in $QVIX_DRIVE_C; else wine's drive C: when it holds a
// QVIX folder, since the chain's Windows programs open their files there; else
// the home folder. Each component is matched without regard to case, as the
// tool chain expects.

#include <optional>
#include <string>
#include <string_view>

namespace qvix {

// Whether two names are the same with ASCII letters in either case: a path
// part to the drive, a column name or a word to the text table reader.
bool equalsNoCase(std::string_view a, std::string_view b);

// Why a folder is drive C:.
enum class DriveSource { Variable, Wine, Home };

struct DriveC {
    std::string root;
    DriveSource source = DriveSource::Home;
};

// What the rule looks at; a null pointer is an unset variable.
struct DriveEnvironment {
    const char* qvixDriveC = nullptr;
    const char* winePrefix = nullptr;
    const char* home = nullptr;
};

// The rule on the given variables: $QVIX_DRIVE_C when set and not empty; else
// the folder $WINEPREFIX/dosdevices/c: leads to ($HOME/.wine when WINEPREFIX
// is unset or empty), when it holds a folder named QVIX in any case; else the
// home folder ("/" when HOME is unset or empty). Wine takes no relative
// WINEPREFIX, so neither does this.
DriveC chooseDrive(const DriveEnvironment& env);

// The folder a first run offers to make when drive C: holds no QVIX folder
// (in any case): the QVIX folder of wine's drive C: where a prefix has one,
// since the chain's Windows programs look there, else that of the drive the
// rule chose. None when drive C: holds one.
std::optional<std::string> qvixFolderToCreate(const DriveEnvironment& env);

// This process's variables, and the rule on them.
DriveEnvironment currentEnvironment();
DriveC currentDrive();

// The folder that stands for drive C:.
std::string driveRoot();

// One line for --help naming the folder that is drive C: now, and why.
std::string driveStatement();

// The local path of a literal such as "C:\QVIX\F.txt" (also "c:\QVIX\F.txt").
// Every folder must exist ("Invalid filename" otherwise); the last component
// takes the spelling of an existing match, else the literal's own spelling.
std::string resolvePath(std::string_view literal);

// As resolvePath, but reports a missing folder through the returned errno
// (0 on success) instead of throwing, for callers with their own messages.
int resolvePathRaw(std::string_view literal, std::string& local);

}  // namespace qvix
