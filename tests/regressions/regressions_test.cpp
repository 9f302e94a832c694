#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "drivers.h"

namespace qvix {
namespace {

namespace fs = std::filesystem;

struct Fixture {
    std::string kind;  // the folder: which reader the file is for
    fs::path path;
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.path; }

std::vector<Fixture> fixtures(const std::string& kind) {
    std::vector<Fixture> v;
    const fs::path dir = fs::path(QVIX_SOURCE_DIR) / "tests" / "regressions" / kind;
    if (fs::is_directory(dir))
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) v.push_back({kind, e.path()});
    std::sort(v.begin(), v.end(), [](const Fixture& a, const Fixture& b) { return a.path < b.path; });
    return v;
}

std::vector<Fixture> allFixtures() {
    std::vector<Fixture> v;
    for (const char* kind : {"bmp", "data", "real", "canvas"}) {
        auto k = fixtures(kind);
        v.insert(v.end(), k.begin(), k.end());
    }
    return v;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Regression : public ::testing::TestWithParam<Fixture> {};

// A clean result or a QvixError, never a crash, a foreign exception or a
// result that breaks the reader's own guarantees.
TEST_P(Regression, HandledCleanly) {
    const Fixture& f = GetParam();
    const std::string bytes = readAll(f.path);
    std::string broken;
    try {
        if (f.kind == "bmp") {
            broken = fuzz::checkBmp(bytes);
        } else if (f.kind == "data") {
            broken = fuzz::checkDataFile(bytes);
        } else if (f.kind == "real") {
            broken = fuzz::checkReal(bytes);
        } else {
            broken = fuzz::checkCanvas(bytes);
        }
    } catch (const std::exception& e) {
        FAIL() << f.path << ": exception other than QvixError: " << e.what();
    }
    EXPECT_EQ(broken, "") << f.path;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Regression, ::testing::ValuesIn(allFixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             std::string name = info.param.kind + "_" + info.param.path.filename().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Both readers of outside files must have fixtures; a moved folder must not
// quietly leave them untested.
TEST(RegressionFolders, ReadersHaveFixtures) {
    EXPECT_FALSE(fixtures("bmp").empty());
    EXPECT_FALSE(fixtures("data").empty());
}

}  // namespace
}  // namespace qvix
