/*
 * Checks how operating system errors become text: as a reason in words, or as a numbered message
 * whose exception also carries the errno value.
 */
#include "base/errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace qvix {
namespace {

// Messages that name their file say why in words, never as a bare code.
TEST(Errors, AnIoReasonIsInWords) {
    const std::pair<int, const char*> cases[] = {
        {ENOENT, "File not found"},      {ENOTDIR, "Invalid filename"},
        {EACCES, "File access denied"},  {ENOSPC, "the disk is full"},
        {EFBIG, "the disk is full"},     {EBUSY, "the file is in use"},
        {EIO, "Input/output error"},     {ESPIPE, "Illegal seek"},
    };
    for (const auto& [err, words] : cases) EXPECT_EQ(ioReasonInWords(err), words) << err;
}

TEST(Errors, AnErrnoErrorKeepsItsMessageAndItsValue) {
    try {
        throwErrno(ENOSPC);
        ADD_FAILURE() << "no error";
    } catch (const QvixError& e) {
        // The number in the message is its own code, not the errno value, which only osError()
        // gives back.
        EXPECT_STREQ(e.what(), "I/O error 112");
        EXPECT_EQ(e.osError(), ENOSPC);
    }
    // An error made from a message alone reports 0.
    EXPECT_EQ(QvixError("Division by zero").osError(), 0);
}

}  // namespace
}  // namespace qvix
