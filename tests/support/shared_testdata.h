#pragma once
// The shared test material lives beside the repository, not in it (the
// QVIX_TESTDATA_DIR cache variable names the folder). A clone on its own skips
// the tests that read it instead of failing them.

#include <gtest/gtest.h>

#include <filesystem>

// Ends the current test as skipped, with one line naming the folder, when the
// shared test material is absent.
#define QVIX_SKIP_WITHOUT_SHARED_TESTDATA()                                      \
    do {                                                                         \
        if (!std::filesystem::is_directory(QVIX_TESTDATA))                       \
            GTEST_SKIP() << "no shared test material in " QVIX_TESTDATA;         \
    } while (0)
