#include "import/command_line.h"

#include <charconv>

namespace qvix::importer {

namespace {

std::optional<int> apertureNumber(const std::string& text) {
    int n = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, n);
    if (ec != std::errc() || p != end || text.empty()) return std::nullopt;
    return n;
}

}  // namespace

ImportRequest parseImportArguments(const std::vector<std::string>& args) {
    ImportRequest r;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--aperture" || a.rfind("--aperture=", 0) == 0) {
            const bool joined = a.size() > 10;
            if (!joined && i + 1 >= args.size()) {
                r.error = "--aperture needs the number of an aperture";
                continue;
            }
            const std::string value = joined ? a.substr(11) : args[++i];
            r.aperture = apertureNumber(value);
            if (!r.aperture) r.error = "--aperture needs the number of an aperture, not \"" + value + "\"";
        } else if (a == "--") {
            if (!r.file && i + 1 < args.size()) r.file = args[i + 1];
            break;
        } else if (!r.file && !a.empty() && a[0] != '-') {
            r.file = a;
        }
    }
    if (!r.error.empty()) r.file.reset();
    return r;
}

}  // namespace qvix::importer
