#pragma once
// One run of qvix-import, the program that reads a spectrum file in a process
// of its own: a spectrum file is outside input read by a C library, so a fault
// there ends that process and not the window. It runs under limits of memory
// and time, dies with the process that started it, and its output is bounded;
// every way it can end short of its output is put in words here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import_protocol/spectrum_list.h"

namespace qvix::import_run {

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

struct ImportOutput {
    std::string bytes;   // the point form qvix-import wrote, or its list
    std::string notice;  // lines for the user, empty when nothing was changed
};

class ImportChild {
public:
    explicit ImportChild(ImportRequest request);
    ~ImportChild();
    ImportChild(const ImportChild&) = delete;
    ImportChild& operator=(const ImportChild&) = delete;

    // Runs qvix-import to its end in an event loop of its own, in which the
    // caller's timers and windows are served meanwhile. Nothing when it was
    // cancelled. A refusal, a crash, a limit reached or a program that cannot
    // be started throws QvixError with a message that names the file and the
    // reason.
    std::optional<ImportOutput> run();
    // Ends a running import; run() then returns nothing.
    void cancel();

    // The name of the file in messages: its last path component.
    const std::string& name() const { return name_; }

private:
    struct Running;
    ImportRequest request_;
    std::string name_;
    Running* running_ = nullptr;  // while run() runs
    bool cancelled_ = false;
};

// Reads the output of qvix-import --list. Throws QvixError("<name>: ...")
// when it is not such a list, or lists nothing.
std::vector<importer::SpectrumEntry> readSpectrumList(const std::string& name, const std::string& output);

}  // namespace qvix::import_run
