#include "ui/import_process.h"

#include <QGuiApplication>
#include <QProgressDialog>
#include <QTimer>

#include <vector>

#include "import_run/imported_data_file.h"
#include "ui/application.h"
#include "ui/spectrum_choice.h"

namespace qvix::ui {

namespace {

constexpr int ProgressDelayMs = 1000;

class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

ImportRun::ImportRun(ImportRequest request, QWidget* dialogParent)
    : child_(std::move(request)), dialogParent_(dialogParent) {}

std::optional<ImportRun::Output> ImportRun::exec() {
    QProgressDialog progress(QString::fromStdString("Importing " + name() + " ..."), QStringLiteral("Cancel"), 0, 0,
                             dialogParent_);
    if (auto* app = QvixApplication::current()) progress.setWindowTitle(QString::fromStdString(app->title()));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.hide();
    QObject::connect(&progress, &QProgressDialog::canceled, [this] { cancel(); });
    QTimer showProgress;
    showProgress.setSingleShot(true);
    QObject::connect(&showProgress, &QTimer::timeout, &progress, &QProgressDialog::show);
    const BusyCursor busy;
    showProgress.start(ProgressDelayMs);
    return child_.run();
}

namespace {

// What to import from a request. One that names a spectrum (--aperture or
// --spectrum) stays as it is; otherwise qvix-import lists the file's spectra
// and, when there are several, the user chooses one of them in a modal list
// (the first selected), which the request then names. Nothing when the list
// or the choice was cancelled. Throws QvixError like ImportRun::exec().
std::optional<ImportRequest> chooseSpectrumToImport(ImportRequest request, const std::string& decimalSeparator,
                                                    QWidget* dialogParent, const RunImport& run) {
    if (request.aperture || request.spectrum) return request;
    ImportRequest listing = request;
    listing.list = true;
    ImportRun listRun(listing, dialogParent);
    const std::optional<ImportRun::Output> listed = run(listRun);
    if (!listed) return std::nullopt;
    const std::vector<importer::SpectrumEntry> entries = import_run::readSpectrumList(listRun.name(), listed->bytes);
    // One spectrum: nothing to choose, and the import takes it as the first.
    if (entries.size() == 1) return request;
    const std::optional<int> chosen = chooseSpectrum(listRun.name(), entries, decimalSeparator, dialogParent);
    if (!chosen) return std::nullopt;
    request.spectrum = *chosen;
    return request;
}

}  // namespace

std::optional<std::string> importIntoDataFile(const ImportRequest& request, QWidget* dialogParent,
                                              const std::string& decimalSeparator, const RunImport& run) {
    const std::optional<ImportRequest> chosen = chooseSpectrumToImport(request, decimalSeparator, dialogParent, run);
    if (!chosen) return std::nullopt;
    ImportRun importRun(*chosen, dialogParent);
    const std::optional<ImportRun::Output> output = run(importRun);
    if (!output) return std::nullopt;
    import_run::writeImportedDataFile(*chosen, importRun.name(), output->bytes);
    return output->notice;
}

std::optional<std::string> importIntoDataFile(const ImportRequest& request, QWidget* dialogParent) {
    return importIntoDataFile(request, dialogParent, userDecimalSeparator(), [](ImportRun& r) { return r.exec(); });
}

}  // namespace qvix::ui
