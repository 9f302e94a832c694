#include "import_run/import_child.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "data/spectrum.h"
#include "import_protocol/exit_code.h"
#include "import_protocol/limits.h"
#include "import_run/file_argument.h"
#include "system/files.h"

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

namespace qvix::import_run {

namespace {

// More than the point form of 10000 points takes (51 bytes a line) means the
// output is not a data file, whatever follows.
constexpr qint64 MaxOutput = qint64(MaxPoints) * (RecordTextMax + 2) + 1;
constexpr qint64 MaxListOutput =
    qint64(importer::ListHeader.size() + 1 + importer::MaxListedSpectra * importer::MaxListLineBytes);
// Notices are a few lines; a sanitizer's report is cut here.
constexpr qint64 MaxErrorOutput = 64 << 10;

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string signalName(int signal) {
    const char* text = ::strsignal(signal);
    return text ? text : "signal " + std::to_string(signal);
}

QProcessEnvironment importEnvironment([[maybe_unused]] const ImportLimits& limits) {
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
    return environment;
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

struct ImportChild::Running {
    QProcess process;
    QEventLoop loop;
};

ImportChild::ImportChild(ImportRequest request) : request_(std::move(request)), name_(lastComponent(request_.file)) {}

ImportChild::~ImportChild() = default;

void ImportChild::cancel() {
    cancelled_ = true;
    if (running_ && running_->process.state() != QProcess::NotRunning) running_->process.kill();
}

std::optional<ImportOutput> ImportChild::run() {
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
    process.setProcessEnvironment(importEnvironment(limits));
    // Runs in the child between fork and exec: system calls only.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([limits, parent] {
        // The import ends with this process, however it ends. Set after the
        // fork, the signal would never come if this process had already
        // ended in between: then the import does not start.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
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
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        timedOut = true;
        process.kill();
    });

    running_ = &run;
    process.start(QIODevice::ReadOnly);
    deadline.start(std::chrono::seconds(limits.wallSeconds));
    if (!failedToStart && process.state() != QProcess::NotRunning) run.loop.exec();
    if (process.state() != QProcess::NotRunning) process.waitForFinished(-1);
    running_ = nullptr;
    deadline.stop();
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
    if (code == importer::exitStatus(importer::ExitCode::Imported)) return ImportOutput{std::move(out), std::move(err)};
    if (importer::saysWhy(code) && !err.empty()) throw QvixError(err);
    throw QvixError(cannotRead + "its import ended with exit code " + std::to_string(code));
}

std::vector<importer::SpectrumEntry> readSpectrumList(const std::string& name, const std::string& output) {
    std::optional<std::vector<importer::SpectrumEntry>> entries = importer::parseSpectrumList(output);
    if (!entries) throw QvixError(name + ": could not be read: its import wrote something other than a list of spectra");
    // The import refuses a file in which it finds nothing, with its reason;
    // an empty list that reached here has none to give.
    if (entries->empty()) throw QvixError(name + ": could not be read: its import listed no spectrum in it");
    return std::move(*entries);
}

}  // namespace qvix::import_run
