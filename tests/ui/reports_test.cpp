#include <QMetaObject>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"
#include "ui_fixture.h"

namespace qvix::test {
namespace {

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
