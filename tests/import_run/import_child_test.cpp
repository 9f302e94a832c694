// qvix-import as the window runs it, without a window: the process, its
// limits and its ends, each put in words; stand-ins take qvix-import's place.
#include <gtest/gtest.h>

#include <QTimer>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "import_run/import_child.h"
#include "support/temp_drive.h"

namespace qvix::test {
namespace {

using import_run::ImportChild;
using import_run::ImportRequest;

class Child : public TempDrive {
protected:
    void TearDown() override {
        ::unsetenv("QVIX_IMPORT");
        ::unsetenv("QVIX_IMPORT_TIMEOUT");
        TempDrive::TearDown();
    }
    // A stand-in for qvix-import: a shell script with this body.
    void standIn(const std::string& body) {
        put("bin/qvix-import", "#!/bin/sh\n" + body + "\n");
        ::chmod((root / "bin/qvix-import").c_str(), 0755);
        ::setenv("QVIX_IMPORT", (root / "bin/qvix-import").c_str(), 1);
    }
    std::string in(const std::string& rel) { return (root / rel).string(); }
    // What a run says: its output and notice, "(cancelled)", or the message
    // it failed with.
    std::string run(const ImportRequest& request) {
        std::string said;
        const std::string error = errorOf([&] {
            const auto output = ImportChild(request).run();
            said = output ? output->bytes + "|" + output->notice : "(cancelled)";
        });
        return error == "(no error)" ? said : error;
    }
    static ImportRequest only(const std::string& file) { return {file, std::nullopt, std::nullopt}; }
};

TEST_F(Child, TheOutputAndTheNoticeAreTakenFromAnImportThatSucceeds) {
    standIn("printf ' 5 5\\r\\n'; printf 'x.csv: 1 point left out\\n\\n' >&2");
    put("in/x.csv", "");
    EXPECT_EQ(run(only(in("in/x.csv"))), " 5 5\r\n|x.csv: 1 point left out");
}

// The file is given after "--", with the options passed on, to a process
// that runs under the limits on memory, processor time and core files.
TEST_F(Child, TheImportRunsUnderItsLimitsWithTheFileAfterTheOptions) {
    standIn("printf '%s|%s %s %s|%s' \"$*\" \"$(ulimit -v)\" \"$(ulimit -t)\" \"$(ulimit -c)\" \"$ASAN_OPTIONS\" >&2; exit 1");
    put("-odd.csv", "");
    put("a.csv", "");
    const std::string said = run({in("-odd.csv"), 3, std::nullopt});
    const std::string args = "--aperture 3 -- " + in("-odd.csv");
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer, whose shadow memory fills any address-space
    // limit, the allocator bounds the memory instead.
    EXPECT_EQ(said.substr(0, said.find('|', args.size() + 1) + 1), args + "|unlimited 60 0|") << said;
    EXPECT_NE(said.find("max_allocation_size_mb=1024"), std::string::npos) << said;
    EXPECT_NE(said.find("abort_on_error=1"), std::string::npos) << said;
#else
    EXPECT_EQ(said, args + "|1048576 60 0|");
#endif
    EXPECT_EQ(run({in("a.csv"), std::nullopt, 2}), "--spectrum 2 -- " + in("a.csv") + "|" + said.substr(args.size() + 1));
    EXPECT_EQ(run({in("a.csv"), std::nullopt, std::nullopt, true}).substr(0, 10 + in("a.csv").size()),
              "--list -- " + in("a.csv"));
}

// However the import ends short of its output, the file is named with the
// reason.
TEST_F(Child, EveryWayAnImportFailsIsPutInWords) {
    put("x.csv", "");
    const std::pair<std::string, std::string> cases[] = {
        {"kill -XCPU $$", "x.csv: could not be read: its import took more than 60 s of processor time"},
        {"kill -SEGV $$", "x.csv: could not be read: its import ended abnormally (Segmentation fault)"},
        {"exit 3", "x.csv: could not be read: its import ended with exit code 3"},
        {"exit 1", "x.csv: could not be read: its import ended with exit code 1"},
        {"echo 'x.csv: no points in it' >&2; exit 1", "x.csv: no points in it"},
        {"echo 'qvix-import: unknown option --x' >&2; exit 2", "qvix-import: unknown option --x"},
        {"printf ' 5 5\\r\\n'; echo 'x.csv: no points in it' >&2; exit 1", "x.csv: no points in it"},
        {"yes ' 1.5 2.5' | head -c 1000000", "x.csv: could not be read: its import wrote more than a data file holds"},
    };
    for (const auto& [body, message] : cases) {
        standIn(body);
        EXPECT_EQ(run(only(in("x.csv"))), message) << body;
    }
    // A list has a bound of its own, larger than a data file's.
    standIn("yes ' 1.5 2.5' | head -c 1000000");
    EXPECT_EQ(run({in("x.csv"), std::nullopt, std::nullopt, true}).size(), 1000000u + 1);
    standIn("yes 'x' | head -c 6000000");
    EXPECT_EQ(run({in("x.csv"), std::nullopt, std::nullopt, true}),
              "x.csv: could not be read: its import wrote more than a list of spectra holds");

    ::setenv("QVIX_IMPORT", in("bin/missing").c_str(), 1);
    const std::string missing = run(only(in("x.csv")));
    EXPECT_EQ(missing.rfind("x.csv: could not be imported: the import program " + in("bin/missing") +
                                " could not be started (", 0),
              0u)
        << missing;
    // What is not a regular file is refused before any import starts.
    EXPECT_EQ(run(only(root.string())), root.filename().string() + ": it is a folder, not a file");
}

// An import past its wall-clock time is ended; the timeout can be shortened
// for a test but never lengthened.
TEST_F(Child, AnImportPastItsTimeIsEnded) {
    EXPECT_EQ(import_run::importLimits().wallSeconds, 120u);
    ::setenv("QVIX_IMPORT_TIMEOUT", "500", 1);
    EXPECT_EQ(import_run::importLimits().wallSeconds, 120u);
    ::setenv("QVIX_IMPORT_TIMEOUT", "1", 1);
    standIn("exec sleep 30");
    put("slow.fits", "");
    EXPECT_EQ(run(only(in("slow.fits"))), "slow.fits: could not be read: its import took more than 1 s and was ended");
}

TEST_F(Child, ACancelledImportIsEndedAndGivesNothing) {
    standIn("sleep 3; touch '" + in("finished") + "'");
    put("slow.fits", "");
    ImportChild child(only(in("slow.fits")));
    QTimer::singleShot(200, [&] { child.cancel(); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(child.run(), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(exists("finished"));
}

// Qt passes arguments as text: a name that is not UTF-8 reaches the import
// through a link in a private folder, removed after the run; the messages
// show the name's last component.
TEST_F(Child, ANameThatIsNotUtf8ReachesTheImportThroughALink) {
    standIn("cat \"$2\"; printf '%s' \"$2\" >&2");
    const std::string name = "caf\xe9.csv";
    put("in/" + name, "6562.8 1.5\n");
    ::setenv("TMPDIR", in("tmp").c_str(), 1);
    std::filesystem::create_directories(root / "tmp");
    const std::string said = run(only(in("in/" + name)));
    ::unsetenv("TMPDIR");
    EXPECT_EQ(said.substr(0, said.find('|') + 1), "6562.8 1.5\n|");
    EXPECT_EQ(said.find("|" + in("tmp") + "/qvix-import-"), said.find('|')) << said;
    EXPECT_TRUE(std::filesystem::is_empty(root / "tmp"));
    EXPECT_EQ(ImportChild(only(in("in/" + name))).name(), name);
}

// The import dies with the process that started it, however that ends: here
// by SIGKILL, which leaves it no time to end its child itself.
TEST_F(Child, TheImportDiesWithItsParent) {
    standIn("echo $$ >'" + in("pid.tmp") + "'; mv '" + in("pid.tmp") + "' '" + in("pid") + "'; exec sleep 30");
    put("slow.fits", "");
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        ::execl(QVIX_IMPORT_RUN_PARENT, QVIX_IMPORT_RUN_PARENT, in("slow.fits").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 500 && !exists("pid"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(exists("pid"));
    const pid_t import = std::stoi(get("pid"));
    // Gone, or a zombie that no one has reaped yet.
    const auto gone = [import] {
        std::ifstream stat("/proc/" + std::to_string(import) + "/stat");
        std::string pid, comm, state;
        return !(stat >> pid >> comm >> state) || state == "Z";
    };
    EXPECT_FALSE(gone());
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    const auto start = std::chrono::steady_clock::now();
    while (!gone() && std::chrono::steady_clock::now() - start < std::chrono::seconds(1))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(gone());
    if (!gone()) ::kill(import, SIGKILL);
}

TEST(SpectrumListOutput, AListIsReadAndAnythingElseRefusedWithTheFilesName) {
    const std::string header = "number\tlayout\twhere\tobject\tpoints\tx unit\tlowest x\thighest x\n";
    const auto entries = import_run::readSpectrumList("x.fits", header + "1\t\tHDU 1\t\t3\t\t500\t650\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].where, "HDU 1");
    const std::pair<std::string, std::string> refused[] = {
        {"", "x.fits: could not be read: its import wrote something other than a list of spectra"},
        {" 5 5\r\n", "x.fits: could not be read: its import wrote something other than a list of spectra"},
        {header + "1\t\tHDU 1\t\t1\t\t500\n",
         "x.fits: could not be read: its import wrote something other than a list of spectra"},
        {header, "x.fits: could not be read: its import listed no spectrum in it"},
    };
    for (const auto& [output, message] : refused)
        EXPECT_EQ(errorOf([&] { import_run::readSpectrumList("x.fits", output); }), message) << output;
}

}  // namespace
}  // namespace qvix::test
