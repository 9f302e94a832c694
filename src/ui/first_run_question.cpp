/*
 * Offers to create the missing QVIX folder and, on Yes, creates it under the application's guard,
 * so that a failure ends in an error report and a false result.
 */
#include "ui/first_run_question.h"

#include <QFile>

#include <optional>
#include <string>

#include "chart/first_run.h"
#include "system/drive.h"
#include "ui/application.h"

namespace qvix::ui {

bool offerFirstRunFolder(QvixApplication& app) {
    const std::optional<std::string> folder = qvixFolderToCreate(currentEnvironment());
    if (!folder) return false;
    if (!app.askYesNo("C:\\QVIX is " + *folder +
                      ", which does not exist. Create it with a blank chart template and a sample spectrum?"))
        return false;
    bool made = false;
    app.runGuarded([&] {
        const std::string programFolder = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
        makeFirstRunFolder(*folder, sampleDataFile(programFolder));
        // Reached only when nothing above threw; runGuarded keeps the exception to itself.
        made = true;
    });
    return made;
}

}  // namespace qvix::ui
