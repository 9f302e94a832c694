#include <gtest/gtest.h>

#include "import/command_line.h"

namespace qvix::test {
namespace {

using importer::parseImportArguments;

struct ArgsCase {
    std::vector<std::string> args;
    std::optional<std::string> file;
    std::optional<int> aperture;
    std::string error;
};

TEST(ImportArguments, FileApertureAndWhatIsIgnored) {
    const ArgsCase cases[] = {
        {{}, std::nullopt, std::nullopt, ""},
        {{"UVES.fits"}, "UVES.fits", std::nullopt, ""},
        {{"--aperture", "11", "AAO.fits"}, "AAO.fits", 11, ""},
        {{"AAO.fits", "--aperture=11"}, "AAO.fits", 11, ""},
        {{"a.fits", "b.fits"}, "a.fits", std::nullopt, ""},
        {{"-style=fusion", "a.fits"}, "a.fits", std::nullopt, ""},
        {{"--", "-odd name.txt"}, "-odd name.txt", std::nullopt, ""},
        {{"--aperture", "-3", "a.fits"}, "a.fits", -3, ""},
        {{"--aperture", "x", "a.fits"}, std::nullopt, std::nullopt,
         "--aperture needs the number of an aperture, not \"x\""},
        {{"--aperture=", "a.fits"}, std::nullopt, std::nullopt, "--aperture needs the number of an aperture, not \"\""},
        {{"a.fits", "--aperture"}, std::nullopt, std::nullopt, "--aperture needs the number of an aperture"},
        {{"--aperture", "99999999999", "a.fits"}, std::nullopt, std::nullopt,
         "--aperture needs the number of an aperture, not \"99999999999\""},
    };
    for (const ArgsCase& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += "[" + a + "]";
        const importer::ImportRequest r = parseImportArguments(c.args);
        EXPECT_EQ(r.file, c.file) << line;
        if (c.error.empty()) {
            EXPECT_EQ(r.aperture, c.aperture) << line;
        }
        EXPECT_EQ(r.error, c.error) << line;
    }
}

}  // namespace
}  // namespace qvix::test
