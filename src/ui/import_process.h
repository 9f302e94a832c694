#pragma once
// The import of a spectrum file as the window shows it: qvix-import runs
// (import_run/import_child.h) while the cursor is busy and, past a second, a
// progress dialog shows; its output is read back as the data file reader
// reads it before the data file is replaced.

#include <functional>
#include <optional>
#include <string>

#include "import_run/import_child.h"

class QWidget;

namespace qvix::ui {

using import_run::ImportRequest;

// One run of qvix-import: started by exec(), which returns once it is over.
// Meanwhile the cursor is busy and, past a second, a modal progress dialog
// shows with a Cancel button.
class ImportRun {
public:
    using Output = import_run::ImportOutput;

    ImportRun(ImportRequest request, QWidget* dialogParent);
    ImportRun(const ImportRun&) = delete;
    ImportRun& operator=(const ImportRun&) = delete;

    // Returns nothing when the run was cancelled; throws as
    // ImportChild::run() does.
    std::optional<Output> exec();
    // Ends a running import; exec() then returns nothing.
    void cancel() { child_.cancel(); }

    // The name of the file in messages: its last path component.
    const std::string& name() const { return child_.name(); }

private:
    import_run::ImportChild child_;
    QWidget* dialogParent_;
};

// Runs one ImportRun to its end; the window passes its own, which it can end.
using RunImport = std::function<std::optional<ImportRun::Output>(ImportRun&)>;

// Imports a file into the data file: a request that names no spectrum first
// lists the file's spectra and, when there are several, lets the user choose
// one in a modal list; then qvix-import runs, its output is read back through
// the data file's reader and replaces C:\QVIX\F.txt, keeping the old file as
// its next backup. Every run of qvix-import goes through `run`. Returns the
// notice, or nothing when a run or the choice was cancelled and nothing was
// written. Throws QvixError("<name>: ...") having written nothing.
std::optional<std::string> importIntoDataFile(const ImportRequest& request, QWidget* dialogParent,
                                              const std::string& decimalSeparator, const RunImport& run);
// The same with the user's decimal separator, each run to its end.
std::optional<std::string> importIntoDataFile(const ImportRequest& request, QWidget* dialogParent = nullptr);

}  // namespace qvix::ui
