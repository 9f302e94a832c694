#pragma once
// The program names its files by their literal Windows paths under C:\QVIX\.
// Here drive C: is the folder in $QVIX_DRIVE_C, or the home folder when unset,
// and each component is matched without regard to case, as the tool chain expects.

#include <string>
#include <string_view>

namespace qvix {

// Whether two names are the same to the drive: ASCII letters match either case.
bool equalsNoCase(std::string_view a, std::string_view b);

// The folder that stands for drive C:.
std::string driveRoot();

// The local path of a literal such as "C:\QVIX\F.txt" (also "c:\QVIX\F.txt").
// Every folder must exist ("Invalid filename" otherwise); the last component
// takes the spelling of an existing match, else the literal's own spelling.
std::string resolvePath(std::string_view literal);

// As resolvePath, but reports a missing folder through the returned errno
// (0 on success) instead of throwing, for callers with their own messages.
int resolvePathRaw(std::string_view literal, std::string& local);

}  // namespace qvix
