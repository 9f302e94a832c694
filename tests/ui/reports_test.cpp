#include <QMetaObject>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"
#include "ui/reports.h"
#include "ui_fixture.h"

namespace qvix::test {
namespace {

using qvix::ui::applicationTitle;
using qvix::ui::errorReportText;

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

class GuardedDispatch : public FormTest {};

TEST_F(GuardedDispatch, ErrorInAnEventIsReportedAndTheProgramRunsOn) {
    bool after = false;
    QMetaObject::invokeMethod(qApp, [] { throw QvixError("Floating point overflow"); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(qApp, [] { throw std::runtime_error("any other failure"); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(qApp, [&] { after = true; }, Qt::QueuedConnection);
    settle();
    EXPECT_EQ(reports(), (std::vector{errorReport("Floating point overflow."), errorReport("any other failure.")}));
    EXPECT_TRUE(after);
}

// Allocations that really fail, as a handler's may; the size is read at run
// time so that the request is made.
volatile std::size_t HugeSize = std::size_t(1) << 62;

// AddressSanitizer ends the process on a request it cannot serve instead of
// throwing, so under it the failure is raised as the allocator raises it.
void allocateTooMuch() {
#if defined(__SANITIZE_ADDRESS__)
    throw std::bad_alloc();
#else
    std::vector<char> v;
    v.reserve(HugeSize);  // std::bad_alloc
    asm volatile("" : : "r"(v.data()) : "memory");
#endif
}
void askForMoreThanAStringHolds() {
    std::string s;
    s.reserve(s.max_size() + HugeSize);  // std::length_error
    asm volatile("" : : "r"(s.data()) : "memory");
}

TEST_F(GuardedDispatch, AllocationFailureIsReportedInTheProgramsWordsAndTheProgramRunsOn) {
    bool after = false;
    QMetaObject::invokeMethod(qApp, [] { allocateTooMuch(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(qApp, [] { askForMoreThanAStringHolds(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(qApp, [] { throw std::bad_array_new_length(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(qApp, [&] { after = true; }, Qt::QueuedConnection);
    settle();
    EXPECT_EQ(reports(), Reports(3, errorReport("Not enough memory.")));
    EXPECT_TRUE(after);
}

TEST_F(GuardedDispatch, TitleIsTheExecutablesName) {
    EXPECT_EQ(qvix::ui::QvixApplication::current()->title(), "test_ui");
}

}  // namespace
}  // namespace qvix::test
