#pragma once
// How qvix-import ends, as the window reads it. On Refused and UsageError
// standard error holds the reason in the words the window shows; on Imported
// it holds the notices, if any.

namespace qvix::importer {

enum class ExitCode : int {
    Imported = 0,
    Refused = 1,     // the file cannot be imported, or the output not written
    UsageError = 2,  // a command line that cannot be followed
};

constexpr int exitStatus(ExitCode code) { return static_cast<int>(code); }

// Whether a process's exit status is one qvix-import ends with having said
// why on standard error.
constexpr bool saysWhy(int status) {
    return status == exitStatus(ExitCode::Refused) || status == exitStatus(ExitCode::UsageError);
}

}  // namespace qvix::importer
