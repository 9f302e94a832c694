#pragma once
// The import of a spectrum file, run in the separate program qvix-import: a
// spectrum file is outside input read by a C library, so a fault there ends
// that process and not the window. It runs under limits of memory and time,
// shows that it is running, and its output is read back as the data file
// reader reads it before the data file is replaced.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import_protocol/spectrum_list.h"

class QWidget;

namespace qvix::ui {

// What an import asks of qvix-import.
struct ImportRequest {
    std::string file;  // a local path, as the bytes of its name
    std::optional<int> aperture, spectrum;
    bool list = false;  // the list of the file's spectra (--list), not its points
};

struct ImportLimits {
    std::uint64_t memoryBytes = std::uint64_t(1) << 30;
    unsigned cpuSeconds = 60;
    unsigned wallSeconds = 120;  // then the import is ended
};

// The limits. $QVIX_IMPORT_TIMEOUT, a number of seconds, shortens the
// wall-clock limit for tests; it never lengthens it.
ImportLimits importLimits();

// The qvix-import to start: $QVIX_IMPORT, else the one beside this program.
std::string importProgram();

// One run of qvix-import: started by exec(), which returns once it is over.
// Meanwhile the cursor is busy and, past a second, a modal progress dialog
// shows with a Cancel button.
class ImportRun {
public:
    struct Output {
        std::string bytes;   // the point form qvix-import wrote, or its list
        std::string notice;  // lines for the user, empty when nothing was changed
    };

    ImportRun(ImportRequest request, QWidget* dialogParent);
    ~ImportRun();
    ImportRun(const ImportRun&) = delete;
    ImportRun& operator=(const ImportRun&) = delete;

    // Returns nothing when the run was cancelled. A refusal, a crash, a limit
    // reached or a program that cannot be started throws QvixError with a
    // message that names the file and the reason.
    std::optional<Output> exec();
    // Ends a running import; exec() then returns nothing.
    void cancel();

    // The name of the file in messages: its last path component.
    const std::string& name() const { return name_; }

private:
    struct Running;
    ImportRequest request_;
    std::string name_;
    QWidget* dialogParent_;
    Running* running_ = nullptr;  // while exec() runs
    bool cancelled_ = false;
};

// Runs one ImportRun to its end; the window passes its own, which it can end.
using RunImport = std::function<std::optional<ImportRun::Output>(ImportRun&)>;

// Imports a file into the data file: a request that names no spectrum first
// lists the file's spectra and, when there are several, lets the user choose
// one in a modal list (the first selected); then qvix-import runs, its output
// is read back through the data file's reader and replaces C:\QVIX\F.txt,
// keeping the old file as its next backup. Every run of qvix-import goes
// through `run`. Returns the notice, or nothing when a run or the choice was
// cancelled and nothing was written. Throws QvixError("<name>: ...") having
// written nothing.
std::optional<std::string> importIntoDataFile(const ImportRequest& request, QWidget* dialogParent,
                                              const std::string& decimalSeparator, const RunImport& run);
// The same with the user's decimal separator, each run to its end.
std::optional<std::string> importIntoDataFile(const ImportRequest& request, QWidget* dialogParent = nullptr);

}  // namespace qvix::ui
