#pragma once
// A fresh folder standing for drive C: in each test, removed afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qvix::test {

class TempDrive : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qvix-drive-XXXXXX";
        root = ::mkdtemp(tmpl);
        ::setenv("QVIX_DRIVE_C", root.c_str(), 1);
        std::filesystem::create_directories(root / "QVIX");
    }
    void TearDown() override {
        ::unsetenv("QVIX_DRIVE_C");
        std::filesystem::remove_all(root);
    }
    // A file under the drive, e.g. put("QVIX/F.txt", bytes).
    void put(const std::string& rel, const std::string& bytes) {
        std::filesystem::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << bytes;
    }
    std::string get(const std::string& rel) {
        std::ifstream in(root / rel, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& rel) { return std::filesystem::exists(root / rel); }

    std::filesystem::path root;
};

// The message of the exception a call raises (any std::exception), or "(no error)".
template <class F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace qvix::test
