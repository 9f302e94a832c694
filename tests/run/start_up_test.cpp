/*
 * Checks how StartUp runs a work function: on another thread, inside finish() when deferred, and
 * when the work throws. The work functions leave marks in the RunState and in namespace-level
 * variables, which the tests read back once finish() has handed over the state and any error.
 * Those variables are shared, so the fixture resets them before each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "base/errors.h"
#include "run/start_up.h"

namespace qvix::test {
namespace {

// What the last work saw; a work is a plain function, so it reports here.
std::atomic<bool> workRan{false};
// These two are not atomic. The work writes them before it sets workRan, so they may be read once
// that flag is seen.
std::thread::id workThread;
std::string workSeparator;

void noteWork(RunState& s, const std::string& decimalSeparator) {
    workThread = std::this_thread::get_id();
    workSeparator = decimalSeparator;
    s.CurrentLine = 7;
    workRan = true;
}

void failingWork(RunState& s, const std::string&) {
    s.b1 = 3;
    throw QvixError("File not found");
}

class StartUpWork : public ::testing::Test {
protected:
    void SetUp() override {
        workRan = false;
        workThread = {};
        workSeparator.clear();
    }
};

// The work must overlap the toolkit's set-up: it runs before anyone waits.
TEST_F(StartUpWork, RunsOnAThreadOfItsOwnBeforeFinishAndHandsBackItsState) {
    StartUp startUp(",", noteWork);
    // Waits at most 10 seconds (1000 times 10 ms) and stops as soon as the work reports.
    for (int i = 0; i < 1000 && !workRan; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(workRan) << "the work waited for finish()";
    StartUp::Finished done = startUp.finish();
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_EQ(workSeparator, ",");
    EXPECT_EQ(startUp.decimalSeparator(), ",");
    ASSERT_TRUE(done.state);
    EXPECT_EQ(done.state->CurrentLine, 7);
    EXPECT_FALSE(done.error);
}

TEST_F(StartUpWork, WithoutAThreadRunsInFinishOnTheCallersThread) {
    StartUp startUp(".", noteWork, std::launch::deferred);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(workRan);
    StartUp::Finished done = startUp.finish();
    EXPECT_TRUE(workRan);
    EXPECT_EQ(workThread, std::this_thread::get_id());
    ASSERT_TRUE(done.state);
    EXPECT_EQ(done.state->CurrentLine, 7);
}

// The window shows what was done before the error, and reports the error.
TEST_F(StartUpWork, AnErrorComesBackWithTheStateAsTheWorkLeftIt) {
    for (std::launch policy : {std::launch::async | std::launch::deferred, std::launch::deferred}) {
        // The StartUp is a temporary, gone after this statement, so the result must keep the state
        // and the error alive itself.
        StartUp::Finished done = StartUp(".", failingWork, policy).finish();
        ASSERT_TRUE(done.state);
        EXPECT_EQ(done.state->b1, 3);
        // Must stop the test on failure, as rethrowing a null exception_ptr is undefined.
        ASSERT_TRUE(done.error);
        try {
            std::rethrow_exception(done.error);
        } catch (const QvixError& e) {
            EXPECT_STREQ(e.what(), "File not found");
        }
    }
}

}  // namespace
}  // namespace qvix::test
