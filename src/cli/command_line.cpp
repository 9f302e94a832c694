/*
 * Turns an argument list into a CommandLine in two stages: a loop reads the arguments from left to
 * right, then the checks after it judge combinations that only the whole line can show. A fault
 * does not stop the reading; the first one is kept, and at the end it clears the file, standard
 * input, history and restore requests. `info` survives a fault, so --help is still answered on a
 * faulty line.
 */
#include "cli/command_line.h"

#include <unistd.h>

#include <charconv>

namespace qvix::cli {

namespace {

// The whole text must be one decimal int: "3x" fails because `p` stops before `end`, and an
// overflow fails through `ec`. "-2" passes, so a caller that needs a lower bound checks it itself,
// as --spectrum does.
std::optional<int> number(const std::string& text) {
    int n = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, n);
    if (ec != std::errc() || p != end || text.empty()) return std::nullopt;
    return n;
}

std::optional<std::uint64_t> backupNumber(const std::string& text) {
    std::uint64_t n = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, n);
    // Unsigned from_chars takes no minus sign, so 0 is the one value left to refuse by hand.
    if (ec != std::errc() || p != end || text.empty() || n == 0) return std::nullopt;
    return n;
}

// "--name VALUE" or "--name=VALUE" at args[i]; moves i past the value.
// Returns whether args[i] is that option; `value` is empty when none follows.
bool valueOption(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                 std::optional<std::string>& value) {
    // `a` stays bound to the option itself when `i` moves on to the value below.
    const std::string& a = args[i];
    if (a == name) {
        // The next argument is the value whatever it looks like: "--aperture --list" gives
        // "--list", which number() then refuses.
        value = i + 1 < args.size() ? std::optional(args[++i]) : std::nullopt;
        return true;
    }
    // The '=' must come right after the name: in "--apertures=3" position 10 holds 's', so it is
    // not taken for --aperture. "--aperture=" gives an empty value, which is not the same as none.
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
        value = a.substr(name.size() + 1);
        return true;
    }
    return false;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args, Program program) {
    CommandLine r;
    std::string error;
    // The first fault is the one reported.
    auto fault = [&error](std::string text) {
        if (error.empty()) error = std::move(text);
    };
    auto takeFile = [&](const std::string& name) {
        if (r.file) fault("only one FILE can be given, not both \"" + *r.file + "\" and \"" + name + "\"");
        else if (name.empty()) fault("FILE is an empty name");
        else r.file = name;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::optional<std::string> value;
        if (a == "--") {
            // After "--" even "--help" is a FILE name.
            for (++i; i < args.size(); ++i) takeFile(args[i]);
            break;
        }
        if (a == "--help" || a == "--version") {
            if (r.info == CommandLine::Info::None)
                r.info = a == "--help" ? CommandLine::Info::Help : CommandLine::Info::Version;
        } else if (valueOption(args, i, "--aperture", value)) {
            if (!value) fault("--aperture needs the number of an aperture");
            else if (!(r.aperture = number(*value))) fault("--aperture needs the number of an aperture, not \"" + *value + "\"");
        } else if (valueOption(args, i, "--spectrum", value)) {
            r.spectrum = value ? number(*value) : std::nullopt;
            if (!value) fault("--spectrum needs the number of a spectrum");
            else if (!r.spectrum || *r.spectrum < 1)
                fault("--spectrum needs the number of a spectrum, counted from 1, not \"" + *value + "\"");
        } else if (a == "--list" && program == Program::Import) {
            r.list = true;
        } else if (a == "-" && program == Program::Import) {
            takeFile(a);
            r.standardInput = r.file.has_value();
        } else if (a == "--history" && program == Program::Window) {
            r.history = true;
        } else if (program == Program::Window && valueOption(args, i, "--restore", value)) {
            // The program is tested first because valueOption moves `i`; for qvix-import,
            // --restore falls through to the unknown options with its value unread.
            if (!value) fault("--restore needs the number N of a backup F.txt.~N~");
            else if (!(r.restore = backupNumber(*value)))
                fault("--restore needs the number N of a backup F.txt.~N~, not \"" + *value + "\"");
        } else if (!a.empty() && a[0] == '-') {
            if (program == Program::Import && ::access(a.c_str(), F_OK) == 0)
                fault("unknown option " + a + "; a FILE whose name begins with - is given after --, as in: qvix-import -- " + a);
            else
                fault("unknown option " + a);
        } else {
            takeFile(a);
        }
    }
    // These run after the loop because options may come in either order; a fault found in the loop
    // still outranks them.
    if (r.aperture && r.spectrum) fault("--aperture and --spectrum cannot be given together");
    if (r.list && (r.aperture || r.spectrum)) fault("--list lists every spectrum; it takes no --aperture or --spectrum");
    if (r.history && r.restore) fault("--history and --restore cannot be given together");
    if (r.history || r.restore) {
        const char* option = r.history ? "--history" : "--restore";
        if (r.file || r.aperture || r.spectrum) fault(std::string(option) + " takes no FILE, --aperture or --spectrum");
    } else if (!r.file) {
        if (r.aperture) fault("--aperture needs a FILE to import");
        if (r.spectrum) fault("--spectrum needs a FILE to import");
        if (program == Program::Import) fault("a FILE to import is needed");
    }
    r.error = std::move(error);
    if (!r.error.empty()) {
        // `aperture`, `spectrum` and `list` keep what was read, so a caller looks at `error`
        // before using them.
        r.file.reset();
        r.standardInput = false;
        r.history = false;
        r.restore.reset();
    }
    return r;
}

CommandLine parseCommandLine(int argc, char** argv, Program program) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        if (argv[i]) args.emplace_back(argv[i]);
    return parseCommandLine(args, program);
}

}  // namespace qvix::cli
