#pragma once
// The command lines of the two programs, which share their options:
//   qvix-spectrum [--aperture N | --spectrum N] [FILE]
//   qvix-spectrum --history | --restore N
//   qvix-import   [--aperture N | --spectrum N] FILE
//   qvix-import   --list FILE
// and --help and --version for both. qvix-import's FILE may be "-",
// standard input.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvix::cli {

enum class Program { Window, Import };

struct CommandLine {
    enum class Info { None, Help, Version };
    // --help or --version, whichever comes first before "--": answered
    // whatever else the line holds.
    Info info = Info::None;
    std::optional<std::string> file;  // none: the window starts on the data file as it is
    std::optional<int> aperture;      // a multispec aperture by its number
    std::optional<int> spectrum;      // the N-th spectrum of the file, from 1
    bool list = false;                // qvix-import only
    // qvix-import only: FILE was given as "-", standard input (a file named
    // "-" is given after "--").
    bool standardInput = false;
    // qvix-spectrum only, each alone: list the data file's history, or make
    // backup N the data file, instead of opening the window.
    bool history = false;
    std::optional<std::uint64_t> restore;
    // A command line that cannot be followed; then no file is taken.
    std::string error;
};

// Reads the arguments after the program's name. A FILE whose name begins
// with "-" is given after "--". An unknown option, a second FILE, or an option
// that needs a FILE without one is an error; for qvix-import, an unknown
// option that names an existing file says how to give it.
CommandLine parseCommandLine(const std::vector<std::string>& args, Program program);
// The same for a process's own arguments, the program's name left out.
CommandLine parseCommandLine(int argc, char** argv, Program program);

}  // namespace qvix::cli
