#pragma once
// What the command line asks the start-up to import: "[--aperture N] FILE".

#include <optional>
#include <string>
#include <vector>

namespace qvix::importer {

struct ImportRequest {
    std::optional<std::string> file;  // none: start on the data file as it is
    std::optional<int> aperture;
    std::string error;  // a command line that cannot be followed; then nothing is imported
};

// Reads the arguments after the program's name. The first argument that is
// not an option names the file; later ones, and options of other programs,
// are ignored as every argument used to be.
ImportRequest parseImportArguments(const std::vector<std::string>& args);

}  // namespace qvix::importer
