// qvix-import: reads a spectrum file from outside the tool chain and writes
// its points to standard output in the data file's point form, or with
// --list the list of the spectra it holds, from which the window lets the
// user choose. The window starts it for each import, under limits of memory
// and time, so that a fault of the FITS library ends this process and not
// the window.
//
// Standard error carries the notices (exit 0) or the refusal (exit 1) in the
// words the window shows; 2 is a command line that cannot be followed.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"
#include "cli/command_line.h"
#include "data/spectrum.h"
#include "import/import.h"
#include "import_protocol/exit_code.h"
#include "system/files.h"

namespace {

using qvix::importer::ExitCode;
constexpr int Imported = exitStatus(ExitCode::Imported), Refused = exitStatus(ExitCode::Refused),
              UsageError = exitStatus(ExitCode::UsageError);

constexpr const char kUsage[] =
    "Usage: qvix-import [--aperture N | --spectrum N] FILE\n"
    "       qvix-import --list FILE\n"
    "       qvix-import --help | --version\n";

constexpr const char kHelp[] =
    "Usage: qvix-import [--aperture N | --spectrum N] FILE\n"
    "       qvix-import --list FILE\n"
    "       qvix-import --help | --version\n"
    "\n"
    "Reads FILE, a FITS spectrum (a one-dimensional image, an IRAF multispec image\n"
    "or a binary table) or a text table of wavelengths and intensities, and writes\n"
    "its points to standard output in the form of the data file C:\\QVIX\\F.txt,\n"
    "one line a point:\n"
    "\n"
    "  qvix-import spectrum.fits > F.txt\n"
    "\n"
    "Points that are not finite are left out, and more than 10000 points are\n"
    "averaged in blocks of consecutive points. What was changed is said on\n"
    "standard error; so is the reason when FILE cannot be imported, and then\n"
    "nothing is written to standard output. A FILE whose name begins with - is\n"
    "given after --. FILE - reads standard input, which is copied to a private\n"
    "temporary file first (in $TMPDIR, else /tmp):\n"
    "\n"
    "  gunzip -c spectrum.fits.gz | qvix-import - > F.txt\n"
    "\n"
    "Of a file that holds several spectra the first is imported, and standard\n"
    "error says so.\n"
    "\n"
    "  --aperture N  import the multispec row of aperture N (default: the first)\n"
    "  --spectrum N  import the N-th spectrum of the file, counted from 1\n"
    "  --list        print the spectra of FILE instead: a line naming the columns,\n"
    "                then one line for each spectrum, its fields separated by\n"
    "                tabs: number, layout, where it is, object, points (or\n"
    "                \"no data\"), x unit, lowest x, highest x\n"
    "  --help        print this text and exit\n"
    "  --version     print the name and version and exit\n"
    "\n"
    "Exit status: 0 imported, 1 refused, 2 a command line that cannot be followed.\n"
    "qvix-spectrum starts this program for each file it imports. See qvix-import(1).\n";

constexpr const char kVersion[] = "qvix-import " QVIX_VERSION "\n";

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Output that did not arrive (a full disk, a closed pipe) is a failure, as
// for any program whose output is its result.
bool writeAll(std::FILE* to, const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), to) == bytes.size() && std::fflush(to) == 0 && !std::ferror(to);
}

int refuse(const std::string& message) {
    std::fputs((message + "\n").c_str(), stderr);
    return Refused;
}

// The limit the window sets on the import's memory, when one is set.
std::string memoryLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return {};
    const rlim_t mib = limit.rlim_cur >> 20;
    return mib % 1024 == 0 ? std::to_string(mib / 1024) + " GiB" : std::to_string(mib) + " MiB";
}

// Standard input, copied to a file of its own, since a FITS file is read by
// seeking. The copy is named "standard input", so that the messages name it
// so, in a private folder; both go when this object does.
class StandardInputCopy {
public:
    // Copies standard input; the reason in words when it cannot be copied.
    std::string copy() {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = tmp && *tmp ? tmp : "/tmp";
        const auto refusal = [&base](int err) {
            return std::string(Name) + ": not read: it could not be copied to a temporary file in " + base + " (" +
                   qvix::ioReasonInWords(err) + ")";
        };
        std::string folder = base + "/qvix-import-XXXXXX";
        if (!::mkdtemp(folder.data())) return refusal(errno);
        folder_ = folder;
        path_ = folder_ + "/" + Name;
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int err = errno;
            path_.clear();
            return refusal(err);
        }
        int readErr = 0, writeErr = 0;
        char buffer[1 << 16];
        while (!readErr && !writeErr) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0) {
                if (errno != EINTR) readErr = errno;
                continue;
            }
            for (ssize_t done = 0; done < n && !writeErr;) {
                const ssize_t w = ::write(fd, buffer + done, std::size_t(n - done));
                if (w < 0 && errno != EINTR) writeErr = errno;
                if (w > 0) done += w;
            }
        }
        if (::close(fd) != 0 && !writeErr) writeErr = errno;
        if (readErr) return std::string(Name) + ": not read (" + qvix::ioReasonInWords(readErr) + ")";
        return writeErr ? refusal(writeErr) : std::string();
    }
    ~StandardInputCopy() {
        if (!path_.empty()) ::unlink(path_.c_str());
        if (!folder_.empty()) ::rmdir(folder_.c_str());
    }
    const std::string& path() const { return path_; }

    static constexpr const char* Name = "standard input";

private:
    std::string folder_, path_;
};

int import(const qvix::cli::CommandLine& command) {
    StandardInputCopy input;
    if (command.standardInput)
        if (const std::string refusal = input.copy(); !refusal.empty()) return refuse(refusal);
    const std::string& file = command.standardInput ? input.path() : *command.file;
    const std::string name = baseName(file);
    if (const std::string refusal = qvix::notRegularFileRefusal(file); !refusal.empty()) return refuse(refusal);
    std::string bytes, notice;
    try {
        if (command.list) {
            bytes = qvix::importer::listText(qvix::importer::listSpectra(file));
        } else {
            const qvix::importer::ImportResult r =
                qvix::importer::importSpectrum(file, qvix::importer::SpectrumChoice{command.aperture, command.spectrum});
            bytes = qvix::pointFileBytes(r.points);
            notice = r.notice;
        }
    } catch (const qvix::QvixError& e) {
        return refuse(e.what());
    } catch (const std::bad_alloc&) {
        const std::string limit = memoryLimit();
        return refuse(name + ": not enough memory to read it" +
                      (limit.empty() ? std::string() : " (the import may use at most " + limit + ")"));
    } catch (const std::length_error&) {
        return refuse(name + ": not enough memory to read it");
    }
    if (!notice.empty() && !writeAll(stderr, notice + "\n")) return Refused;
    if (!writeAll(stdout, bytes)) {
        std::perror("qvix-import: standard output");
        return Refused;
    }
    return Imported;
}

}  // namespace

int main(int argc, char** argv) {
    const qvix::cli::CommandLine command = qvix::cli::parseCommandLine(argc, argv, qvix::cli::Program::Import);
    using Info = qvix::cli::CommandLine::Info;
    if (command.info != Info::None) {
        if (!writeAll(stdout, command.info == Info::Help ? kHelp : kVersion)) {
            std::perror("qvix-import: standard output");
            return Refused;
        }
        return Imported;
    }
    if (!command.error.empty()) {
        std::fputs(("qvix-import: " + command.error + "\n" + kUsage).c_str(), stderr);
        return UsageError;
    }
    return import(command);
}
