#include "ui/import_process.h"

#include <QGuiApplication>
#include <QProgressDialog>
#include <QTimer>

#include <memory>
#include <vector>

#include "base/errors.h"
#include "data/spectrum.h"
#include "system/files.h"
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

// Reads qvix-import's output back through the data file's reader and, when it
// reads as a data file, replaces C:\QVIX\F.txt with its points, keeping the
// old file as its next backup; `what` says in the history what it was. Throws
// QvixError("<name>: ...") otherwise, having written nothing.
void writeImportedDataFile(const std::string& name, const std::string& bytes, const std::string& what) {
    // A scratch store: the window's own store keeps the chart's data.
    auto scratch = std::make_unique<SpectrumStore>();
    std::int32_t b1 = 0, b2 = 0;
    try {
        parseDataFile(bytes, *scratch, b1, b2, CaptureInitial::No);
    } catch (const QvixError&) {
        throw QvixError(name + ": could not be read: its import wrote something other than a data file");
    }
    if (scratch->LineCount == 0) throw QvixError(name + ": could not be read: its import wrote no points");
    std::vector<DataPoint> points(std::size_t(scratch->LineCount));
    for (std::int32_t i = 1; i <= scratch->LineCount; ++i)
        points[std::size_t(i - 1)] = {scratch->Wave[std::size_t(i)], scratch->Inten[std::size_t(i)]};
    try {
        writePointFile(points, what);
    } catch (const QvixError& e) {
        if (!e.osError()) throw;
        throw QvixError(name + ": not imported: " + DataFilePath + " could not be written (" +
                        ioReasonInWords(e.osError()) + ")");
    }
}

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
    std::string what = "import of " + importRun.name();
    if (chosen->spectrum) what += ", spectrum " + std::to_string(*chosen->spectrum);
    if (chosen->aperture) what += ", aperture " + std::to_string(*chosen->aperture);
    writeImportedDataFile(importRun.name(), output->bytes, what);
    return output->notice;
}

std::optional<std::string> importIntoDataFile(const ImportRequest& request, QWidget* dialogParent) {
    return importIntoDataFile(request, dialogParent, userDecimalSeparator(), [](ImportRun& r) { return r.exec(); });
}

}  // namespace qvix::ui
