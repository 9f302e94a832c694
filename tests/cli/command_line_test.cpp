/*
 * Runs parseCommandLine over tables of argument lists and compares the CommandLine it returns, for
 * the window and for the import program. Error texts are compared word for word, so rewording a
 * message means changing its rows here. An empty error marks an accepted line; a refused one must
 * come back without a file. The loops use EXPECT, so one bad row does not hide the next, and
 * joined puts the row's arguments into the failure text. One test also changes the working
 * directory of the whole process and has to put it back.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "cli/command_line.h"

namespace qvix::test {
namespace {

using cli::CommandLine;
using cli::parseCommandLine;
using cli::Program;

// Brackets keep the arguments apart in a failure text: an empty argument shows as [], and one with
// a space in it, such as [-odd name.txt], is still seen to be one.
std::string joined(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) line += "[" + a + "]";
    return line;
}

// One row for the window program. In a refused row aperture is not compared, so its value there
// has no effect.
struct ArgsCase {
    std::vector<std::string> args;
    std::optional<std::string> file;
    std::optional<int> aperture;
    std::string error;
};

TEST(CommandLine, FileApertureAndRefusals) {
    // A value may follow its option or be attached with =, and the option may stand on either side
    // of the file. The argument after --aperture is taken as its value even when it begins with -,
    // so -3 is a number here. After -- everything is a file name, even the text --aperture.
    // 99999999999 does not fit a 32-bit int and is refused like a word, not cut short.
    const ArgsCase cases[] = {
        {{}, std::nullopt, std::nullopt, ""},
        {{"UVES.fits"}, "UVES.fits", std::nullopt, ""},
        {{"--aperture", "11", "AAO.fits"}, "AAO.fits", 11, ""},
        {{"AAO.fits", "--aperture=11"}, "AAO.fits", 11, ""},
        {{"--", "-odd name.txt"}, "-odd name.txt", std::nullopt, ""},
        {{"--aperture", "3", "--", "--aperture"}, "--aperture", 3, ""},
        {{"--aperture", "-3", "a.fits"}, "a.fits", -3, ""},
        {{"--aperture", "x", "a.fits"}, std::nullopt, std::nullopt,
         "--aperture needs the number of an aperture, not \"x\""},
        {{"--aperture=", "a.fits"}, std::nullopt, std::nullopt, "--aperture needs the number of an aperture, not \"\""},
        {{"a.fits", "--aperture"}, std::nullopt, std::nullopt, "--aperture needs the number of an aperture"},
        {{"--aperture", "99999999999", "a.fits"}, std::nullopt, std::nullopt,
         "--aperture needs the number of an aperture, not \"99999999999\""},
        // Once ignored, now refused, so that a typing error is not taken for a file.
        {{"a.fits", "b.fits"}, std::nullopt, std::nullopt, "only one FILE can be given, not both \"a.fits\" and \"b.fits\""},
        {{"a.fits", "--", "b.fits"}, std::nullopt, std::nullopt,
         "only one FILE can be given, not both \"a.fits\" and \"b.fits\""},
        {{"-style=fusion", "a.fits"}, std::nullopt, std::nullopt, "unknown option -style=fusion"},
        {{"--list", "a.fits"}, std::nullopt, std::nullopt, "unknown option --list"},
        {{"-"}, std::nullopt, std::nullopt, "unknown option -"},
        {{"--aperture", "3"}, std::nullopt, std::nullopt, "--aperture needs a FILE to import"},
        {{""}, std::nullopt, std::nullopt, "FILE is an empty name"},
    };
    for (const ArgsCase& c : cases) {
        const CommandLine r = parseCommandLine(c.args, Program::Window);
        EXPECT_EQ(r.file, c.file) << joined(c.args);
        // What a refused line leaves in aperture is left open: for --aperture 3 without a file,
        // the number may or may not have been stored before the refusal.
        if (c.error.empty()) {
            EXPECT_EQ(r.aperture, c.aperture) << joined(c.args);
        }
        EXPECT_EQ(r.error, c.error) << joined(c.args);
    }
}

TEST(CommandLine, SpectrumListAndTheImportProgramsOwnRules) {
    struct Case {
        std::vector<std::string> args;
        Program program;
        std::optional<int> spectrum;
        bool list;
        std::string error;
    };
    // Spectra count from 1, so 0 is refused, while an aperture may even be negative. The import
    // program cannot do without a file, and says so in its own words even when --list is given;
    // the window refuses a missing file only when an option needs one.
    const Case cases[] = {
        {{"--spectrum", "2", "a.fits"}, Program::Window, 2, false, ""},
        {{"--spectrum=1", "a.fits"}, Program::Import, 1, false, ""},
        {{"--list", "a.fits"}, Program::Import, std::nullopt, true, ""},
        {{"--spectrum", "0", "a.fits"}, Program::Import, std::nullopt, false,
         "--spectrum needs the number of a spectrum, counted from 1, not \"0\""},
        {{"a.fits", "--spectrum"}, Program::Import, std::nullopt, false, "--spectrum needs the number of a spectrum"},
        {{"--spectrum", "2"}, Program::Window, std::nullopt, false, "--spectrum needs a FILE to import"},
        {{"--aperture", "1", "--spectrum", "2", "a.fits"}, Program::Import, std::nullopt, false,
         "--aperture and --spectrum cannot be given together"},
        {{"--list", "--spectrum", "2", "a.fits"}, Program::Import, std::nullopt, false,
         "--list lists every spectrum; it takes no --aperture or --spectrum"},
        {{}, Program::Import, std::nullopt, false, "a FILE to import is needed"},
        {{"--list"}, Program::Import, std::nullopt, false, "a FILE to import is needed"},
    };
    for (const Case& c : cases) {
        const CommandLine r = parseCommandLine(c.args, c.program);
        EXPECT_EQ(r.error, c.error) << joined(c.args);
        if (c.error.empty()) {
            EXPECT_EQ(r.spectrum, c.spectrum) << joined(c.args);
            EXPECT_EQ(r.list, c.list) << joined(c.args);
            // Every accepted row names a.fits, so the name stands here and not in the table.
            EXPECT_EQ(r.file, "a.fits") << joined(c.args);
        } else {
            // The file is withheld even where the line named one, so a caller that looks only at
            // file finds nothing to import.
            EXPECT_EQ(r.file, std::nullopt) << joined(c.args);
        }
    }
}

// qvix-import reads standard input for "-", and the file named "-" after
// "--"; the window takes neither. An unknown option that names a file says
// how to give it.
TEST(CommandLine, StandardInputAndOptionsThatAreFiles) {
    // A file of "-" has two meanings, and standardInput tells them apart: true for a bare -, false
    // for a file of that name given after --.
    struct Case {
        std::vector<std::string> args;
        Program program;
        std::optional<std::string> file;
        bool standardInput;
        std::string error;
    };
    // mkdtemp writes the name it chose over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/qvix-cli-XXXXXX";
    // ASSERT leaves the test at once, while the working directory is still unchanged.
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string before = std::filesystem::current_path();
    // The rows give bare names, so the file must lie in the working directory for the parser to
    // find it.
    std::filesystem::current_path(folder);
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // first row is parsed.
    std::ofstream("-odd.csv") << "1 2\n";
    // -odd.csv and -missing.csv differ only in that the first exists, and only the first gets the
    // advice about --.
    const Case cases[] = {
        {{"-"}, Program::Import, "-", true, ""},
        {{"--list", "-"}, Program::Import, "-", true, ""},
        {{"--", "-"}, Program::Import, "-", false, ""},
        {{"-", "a.fits"}, Program::Import, std::nullopt, false, "only one FILE can be given, not both \"-\" and \"a.fits\""},
        {{"-"}, Program::Window, std::nullopt, false, "unknown option -"},
        {{"-odd.csv"}, Program::Import, std::nullopt, false,
         "unknown option -odd.csv; a FILE whose name begins with - is given after --, as in: qvix-import -- -odd.csv"},
        {{"-missing.csv"}, Program::Import, std::nullopt, false, "unknown option -missing.csv"},
        {{"--", "-odd.csv"}, Program::Import, "-odd.csv", false, ""},
    };
    for (const Case& c : cases) {
        const CommandLine r = parseCommandLine(c.args, c.program);
        EXPECT_EQ(r.error, c.error) << joined(c.args);
        EXPECT_EQ(r.file, c.file) << joined(c.args);
        EXPECT_EQ(r.standardInput, c.standardInput) << joined(c.args);
    }
    // Go back first: removing the folder while the process is still in it would leave later tests
    // without a valid working directory.
    std::filesystem::current_path(before);
    std::filesystem::remove_all(folder);
}

TEST(CommandLine, HistoryAndRestoreStandAlone) {
    struct Case {
        std::vector<std::string> args;
        bool history;
        std::optional<std::uint64_t> restore;
        std::string error;
    };
    // Backup numbers use the full 64 bits, so 18446744073709551615 is the largest one accepted,
    // and 0 is refused. The number is given bare: ~7~, as it stands in the backup's name, is not
    // taken.
    const Case cases[] = {
        {{"--history"}, true, std::nullopt, ""},
        {{"--restore", "7"}, false, 7, ""},
        {{"--restore=18446744073709551615"}, false, UINT64_MAX, ""},
        {{"--restore", "0"}, false, std::nullopt, "--restore needs the number N of a backup F.txt.~N~, not \"0\""},
        {{"--restore", "~7~"}, false, std::nullopt, "--restore needs the number N of a backup F.txt.~N~, not \"~7~\""},
        {{"--restore"}, false, std::nullopt, "--restore needs the number N of a backup F.txt.~N~"},
        {{"--history", "--restore", "2"}, false, std::nullopt, "--history and --restore cannot be given together"},
        {{"--history", "a.fits"}, false, std::nullopt, "--history takes no FILE, --aperture or --spectrum"},
        {{"--restore", "2", "--spectrum", "1", "a.fits"}, false, std::nullopt,
         "--restore takes no FILE, --aperture or --spectrum"},
    };
    for (const Case& c : cases) {
        const CommandLine r = parseCommandLine(c.args, Program::Window);
        EXPECT_EQ(r.error, c.error) << joined(c.args);
        // Unlike aperture above, these are compared in refused rows too: --history a.fits must
        // come back with history false, not merely with an error.
        EXPECT_EQ(r.history, c.history) << joined(c.args);
        EXPECT_EQ(r.restore, c.restore) << joined(c.args);
        EXPECT_EQ(r.file, std::nullopt) << joined(c.args);
    }
    // The import program has neither option and refuses the option itself, before any complaint
    // about the file beside it.
    EXPECT_EQ(parseCommandLine({"--history", "a.fits"}, Program::Import).error, "unknown option --history");
    EXPECT_EQ(parseCommandLine({"--restore", "2", "a.fits"}, Program::Import).error, "unknown option --restore");
}

// --help and --version are answered whatever else the line holds, the first
// of them first, but not as the name of a file after "--".
TEST(CommandLine, HelpAndVersionComeFirst) {
    using Info = CommandLine::Info;
    // Neither a wrong option nor a second file gets in the way: --bogus --version a b still
    // answers with the version. With both asked for, the one further left wins.
    const std::pair<std::vector<std::string>, Info> cases[] = {
        {{"--help"}, Info::Help},
        {{"other", "--version"}, Info::Version},
        {{"--help", "--version"}, Info::Help},
        {{"--bogus", "--version", "a", "b"}, Info::Version},
        {{"--", "--help"}, Info::None},
        {{"a.fits"}, Info::None},
    };
    for (const auto& [args, info] : cases) {
        // Only info is compared, so whether such a line also carries an error is left open.
        EXPECT_EQ(parseCommandLine(args, Program::Window).info, info) << joined(args);
        EXPECT_EQ(parseCommandLine(args, Program::Import).info, info) << joined(args);
    }
}

}  // namespace
}  // namespace qvix::test
