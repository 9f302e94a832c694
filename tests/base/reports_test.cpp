/*
 * Checks by tables how the program's title is taken from its path and how an error message gets
 * its final dot.
 */
#include <gtest/gtest.h>

#include <utility>

#include "base/reports.h"

namespace qvix::test {
namespace {

// The title is what lies between the last slash and the next dot, with all but its first character
// lowered: QVIX-Spectrum.bin gives Qvix-spectrum.
TEST(ApplicationTitle, FileNameBeforeItsFirstDotFirstCharacterKept) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/QVIX-Spectrum.bin", "Qvix-spectrum"},
        {"/work/build/qvix-spectrum", "qvix-spectrum"},
        {"qvix.spectrum.tar.gz", "qvix"},
        {"/opt/a.b/PROGRAM", "Program"},  // a dot in a folder name does not count
        {"/x/.hidden", ""},
        {"Z", "Z"},
        {"/dir/", ""},
        {"", ""},
        {"/usr/bin/éDIT", "\xc3\xa9" "dit"},
    };
    for (auto [path, title] : cases) EXPECT_EQ(applicationTitle(path), title) << path;
}

// The last character's code decides: "-" (45) and the blank (32) get no dot, "/" (47) and "?" (63)
// do, and an empty message stays empty.
TEST(ErrorReportText, DotAppendedAfterCharactersAboveDot) {
    const std::pair<const char*, const char*> cases[] = {
        {"File not found", "File not found."},
        {"Cannot open file C:\\QVIX\\initialBMP.bmp", "Cannot open file C:\\QVIX\\initialBMP.bmp."},
        {"I/O error 32", "I/O error 32."},
        {"Already ends.", "Already ends."},
        {"Ends with a dash -", "Ends with a dash -"},  // "-" lies below "."
        {"Ends with a slash/", "Ends with a slash/."},  // "/" lies just above
        {"Ends with a blank ", "Ends with a blank "},
        {"Why?", "Why?."},
        {"", ""},
    };
    for (auto [message, text] : cases) EXPECT_EQ(errorReportText(message), text) << message;
}

}  // namespace
}  // namespace qvix::test
