// The window tests run on Qt's offscreen platform inside one application
// object, with every message box replaced by a recorder.

#include <gtest/gtest.h>

#include "ui/application.h"
#include "ui_fixture.h"

namespace qvix::test {
std::vector<qvix::ui::QvixApplication::Report>& recordedReports() {
    static std::vector<qvix::ui::QvixApplication::Report> reports;
    return reports;
}
}  // namespace qvix::test

int main(int argc, char** argv) {
    // Set before the application object exists, also for test discovery.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The test program has no qvix-import beside it.
    if (qEnvironmentVariableIsEmpty("QVIX_IMPORT")) qputenv("QVIX_IMPORT", QVIX_IMPORT_PROGRAM);
    ::testing::InitGoogleTest(&argc, argv);
    qvix::ui::QvixApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    app.setReportSink([](const qvix::ui::QvixApplication::Report& r) { qvix::test::recordedReports().push_back(r); });
    return RUN_ALL_TESTS();
}
