#include "ui/import_process.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProgressDialog>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "data/spectrum.h"
#include "system/files.h"
#include "ui/application.h"
#include "ui/spectrum_choice.h"

// AddressSanitizer reserves terabytes of address space for its shadow memory
// at start-up, and all of it counts towards RLIMIT_AS and RLIMIT_DATA alike:
// under either limit the sanitized qvix-import would not even start. There
// the sanitizer's own allocation limits take their place.
#if defined(__SANITIZE_ADDRESS__)
#define QVIX_IMPORT_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVIX_IMPORT_UNDER_ASAN 1
#endif
#endif

namespace qvix::ui {

namespace {

// More than the point form of 10000 points takes (51 bytes a line) means the
// output is not a data file, whatever follows.
constexpr qint64 MaxOutput = qint64(MaxPoints) * (RecordTextMax + 2) + 1;
// qvix-import lists at most 10000 spectra; a line's names come from header
// values of at most 68 characters each, so 512 bytes hold any line.
constexpr qint64 MaxListOutput = qint64(10000) * 512;
// Notices are a few lines; a sanitizer's report is cut here.
constexpr qint64 MaxErrorOutput = 64 << 10;
constexpr int ProgressDelayMs = 1000;

std::string lastComponent(const std::string& path) {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string::npos || slash + 1 == name.size() ? name : name.substr(slash + 1);
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Qt passes arguments as text, which cannot hold a name whose bytes are not
// UTF-8. Such a file goes to qvix-import through a link of a name that can,
// in a private folder, removed afterwards; the messages then show the name as
// the window shows any name.
class FileArgument {
public:
    explicit FileArgument(const std::string& path) {
        const QString text = QFile::decodeName(QByteArray::fromStdString(path));
        if (QFile::encodeName(text).toStdString() == path) {
            argument_ = text;
            return;
        }
        std::string target = path;
        if (target.empty() || target[0] != '/') {
            std::vector<char> cwd(4096);
            if (!::getcwd(cwd.data(), cwd.size())) throwErrno(errno);
            target = std::string(cwd.data()) + "/" + target;
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvix-import-XXXXXX";
        if (!::mkdtemp(folder.data())) throwErrno(errno);
        folder_ = folder;
        std::string link = QFile::encodeName(QFile::decodeName(QByteArray::fromStdString(lastComponent(path)))).toStdString();
        if (link.empty() || link == "." || link == "..") link = "file";
        link_ = folder_ + "/" + link;
        if (::symlink(target.c_str(), link_.c_str()) != 0) {
            const int err = errno;
            link_.clear();
            throwErrno(err);
        }
        argument_ = QFile::decodeName(QByteArray::fromStdString(link_));
    }
    ~FileArgument() {
        if (!link_.empty()) ::unlink(link_.c_str());
        if (!folder_.empty()) ::rmdir(folder_.c_str());
    }
    FileArgument(const FileArgument&) = delete;
    FileArgument& operator=(const FileArgument&) = delete;
    const QString& argument() const { return argument_; }

private:
    QString argument_;
    std::string folder_, link_;
};

class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

std::string signalName(int signal) {
    const char* text = ::strsignal(signal);
    return text ? text : "signal " + std::to_string(signal);
}

}  // namespace

ImportLimits importLimits() {
    ImportLimits limits;
    if (const char* text = std::getenv("QVIX_IMPORT_TIMEOUT")) {
        char* end = nullptr;
        const unsigned long seconds = std::strtoul(text, &end, 10);
        if (end != text && *end == '\0' && seconds > 0 && seconds < limits.wallSeconds)
            limits.wallSeconds = unsigned(seconds);
    }
    return limits;
}

std::string importProgram() {
    if (const char* named = std::getenv("QVIX_IMPORT"); named && *named) return named;
    return QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString() + "/qvix-import";
}

struct ImportRun::Running {
    QProcess process;
    QEventLoop loop;
};

ImportRun::ImportRun(ImportRequest request, QWidget* dialogParent)
    : request_(std::move(request)), name_(lastComponent(request_.file)), dialogParent_(dialogParent) {}

ImportRun::~ImportRun() = default;

void ImportRun::cancel() {
    cancelled_ = true;
    if (running_ && running_->process.state() != QProcess::NotRunning) running_->process.kill();
}

std::optional<ImportRun::Output> ImportRun::exec() {
    // Refused at once: a named pipe would keep the import waiting for a
    // writer, a device would never end.
    if (const std::string refusal = notRegularFileRefusal(request_.file); !refusal.empty()) throw QvixError(refusal);

    const ImportLimits limits = importLimits();
    const std::string program = importProgram();
    const FileArgument file(request_.file);
    QStringList arguments;
    if (request_.aperture) arguments << QStringLiteral("--aperture") << QString::number(*request_.aperture);
    if (request_.spectrum) arguments << QStringLiteral("--spectrum") << QString::number(*request_.spectrum);
    if (request_.list) arguments << QStringLiteral("--list");
    arguments << QStringLiteral("--") << file.argument();

    Running run;
    QProcess& process = run.process;
    process.setProgram(QFile::decodeName(QByteArray::fromStdString(program)));
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#ifdef QVIX_IMPORT_UNDER_ASAN
    // A fault found in the import ends it by a signal, reported like any
    // crash; its report goes to the window's reading of standard error, not to
    // the files where a sanitizer run collects the reports of its own faults.
    // Memory is bounded by the allocator instead of the address space.
    const std::string asan = "abort_on_error=1:allocator_may_return_null=1:log_path=stderr:max_allocation_size_mb=" +
                             std::to_string(limits.memoryBytes >> 20) +
                             ":soft_rss_limit_mb=" + std::to_string(limits.memoryBytes >> 20);
    // Ours after the caller's, so that ours count.
    const auto appendOptions = [&](const QString& variable, const QString& options) {
        const QString before = environment.value(variable);
        environment.insert(variable, (before.isEmpty() ? QString() : before + QLatin1Char(':')) + options);
    };
    appendOptions(QStringLiteral("ASAN_OPTIONS"), QString::fromStdString(asan));
    appendOptions(QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("abort_on_error=1:log_path=stderr"));
#endif
    process.setProcessEnvironment(environment);
    // Runs in the child between fork and exec: system calls only.
    process.setChildProcessModifier([limits] {
        const rlimit cpu{rlim_t(limits.cpuSeconds), rlim_t(limits.cpuSeconds) + 1};  // SIGXCPU first
        ::setrlimit(RLIMIT_CPU, &cpu);
#ifndef QVIX_IMPORT_UNDER_ASAN
        const rlimit memory{rlim_t(limits.memoryBytes), rlim_t(limits.memoryBytes)};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        // A crash leaves no core file in the user's folder.
        const rlimit core{0, 0};
        ::setrlimit(RLIMIT_CORE, &core);
    });

    std::string out, err;
    bool tooMuch = false, timedOut = false, failedToStart = false;
    const qint64 maxOutput = request_.list ? MaxListOutput : MaxOutput;
    // Output past its bound ends the import; standard error is kept up to its own.
    const auto takeOut = [&](const QByteArray& part) {
        if (tooMuch || part.isEmpty()) return;
        if (qint64(out.size()) + part.size() > maxOutput) {
            tooMuch = true;
            process.kill();
            return;
        }
        out.append(part.constData(), std::size_t(part.size()));
    };
    const auto takeErr = [&](const QByteArray& part) {
        const qint64 room = MaxErrorOutput - qint64(err.size());
        if (room > 0) err.append(part.constData(), std::size_t(std::min<qint64>(room, part.size())));
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] { takeOut(process.readAllStandardOutput()); });
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] { takeErr(process.readAllStandardError()); });
    QObject::connect(&process, &QProcess::finished, &run.loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        failedToStart = true;
        run.loop.quit();
    });

    QProgressDialog progress(QString::fromStdString("Importing " + name_ + " ..."), QStringLiteral("Cancel"), 0, 0,
                             dialogParent_);
    if (auto* app = QvixApplication::current()) progress.setWindowTitle(QString::fromStdString(app->title()));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.hide();
    QObject::connect(&progress, &QProgressDialog::canceled, [this] { cancel(); });
    QTimer showProgress;
    showProgress.setSingleShot(true);
    QObject::connect(&showProgress, &QTimer::timeout, &progress, &QProgressDialog::show);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        timedOut = true;
        process.kill();
    });

    {
        const BusyCursor busy;
        running_ = &run;
        process.start(QIODevice::ReadOnly);
        showProgress.start(ProgressDelayMs);
        deadline.start(std::chrono::seconds(limits.wallSeconds));
        if (!failedToStart && process.state() != QProcess::NotRunning) run.loop.exec();
        if (process.state() != QProcess::NotRunning) process.waitForFinished(-1);
        running_ = nullptr;
        showProgress.stop();
        deadline.stop();
        progress.hide();
    }
    // What was left in the pipes when the process ended.
    if (!failedToStart) {
        takeOut(process.readAllStandardOutput());
        takeErr(process.readAllStandardError());
    }

    const std::string cannotRead = name_ + ": could not be read: ";
    if (failedToStart)
        throw QvixError(name_ + ": could not be imported: the import program " + program + " could not be started (" +
                        process.errorString().toStdString() + ")");
    if (cancelled_) return std::nullopt;
    if (timedOut)
        throw QvixError(cannotRead + "its import took more than " + std::to_string(limits.wallSeconds) +
                        " s and was ended");
    if (tooMuch)
        throw QvixError(cannotRead + "its import wrote more than " +
                        (request_.list ? "a list of spectra holds" : "a data file holds"));
    if (process.exitStatus() == QProcess::CrashExit) {
        const int signal = process.exitCode();
        if (signal == SIGXCPU)
            throw QvixError(cannotRead + "its import took more than " + std::to_string(limits.cpuSeconds) +
                            " s of processor time");
        throw QvixError(cannotRead + "its import ended abnormally (" + signalName(signal) + ")");
    }
    const int code = process.exitCode();
    err = trimmed(std::move(err));
    if (code == 0) return Output{std::move(out), std::move(err)};
    if ((code == 1 || code == 2) && !err.empty()) throw QvixError(err);
    throw QvixError(cannotRead + "its import ended with exit code " + std::to_string(code));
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

// Reads the output of qvix-import --list. Throws QvixError("<name>: ...")
// when it is not such a list.
std::vector<importer::SpectrumEntry> readSpectrumList(const std::string& name, const std::string& output) {
    std::optional<std::vector<importer::SpectrumEntry>> entries = importer::parseSpectrumList(output);
    if (!entries) throw QvixError(name + ": could not be read: its import wrote something other than a list of spectra");
    return std::move(*entries);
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
    const std::vector<importer::SpectrumEntry> entries = readSpectrumList(listRun.name(), listed->bytes);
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
