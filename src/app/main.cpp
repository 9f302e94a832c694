// Process entry: the application object, the one window, the event loop.
// The command line is read for --help and --version, and for a spectrum file
// to import into the data file, through qvix-import, before the start-up
// reads it.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "cli/command_line.h"
#include "data/history.h"
#include "run/start_up.h"
#include "system/drive.h"
#include "ui/INTXT.h"
#include "ui/application.h"
#include "ui/import_process.h"

namespace {

constexpr const char kHelp[] =
    "Usage: qvix-spectrum [--aperture N | --spectrum N] [FILE]\n"
    "       qvix-spectrum --history | --restore N\n"
    "       qvix-spectrum --help | --version\n"
    "\n"
    "Shows the spectrum in the data file C:\\QVIX\\F.txt as a chart on the template\n"
    "bitmap C:\\QVIX\\initialBMP.bmp. Point at the chart to read the wavelength and\n"
    "the data-file line there, label the chart, pick a range of lines, then hand the\n"
    "work on: crop the data file to the range or move it to the rest frame of a\n"
    "redshift and start C:\\QVIX\\VELDRAN.exe, or export the chart with a calibration\n"
    "file and start C:\\QVIX\\HAVO.EXE.\n"
    "\n"
    "Every file is in the folder C:\\QVIX\\. Drive C: is the folder named by the\n"
    "environment variable QVIX_DRIVE_C; else wine's drive C: (in WINEPREFIX,\n"
    "~/.wine by default) when it holds a folder QVIX; else your home folder, so\n"
    "C:\\QVIX\\F.txt is ~/QVIX/F.txt. Each part of a path is matched without\n"
    "regard to case.\n"
    "\n"
    "FILE, a FITS spectrum (an image, an IRAF multispec image or a binary table)\n"
    "or a text table of wavelengths and intensities, is first imported: its points\n"
    "replace C:\\QVIX\\F.txt, whose old content is kept beside it as F.txt.~N~.\n"
    "A file dropped onto the window is imported the same way. If the import fails,\n"
    "the data file is left as it was.\n"
    "\n"
    "Of a FILE that holds several spectra (orders, apertures, segments, arms), the\n"
    "one to import is chosen from their list, unless --aperture or --spectrum\n"
    "names it; the first is selected, and Cancel imports nothing.\n"
    "\n"
    "Every rewrite of C:\\QVIX\\F.txt (a rebuild, a redshift rewrite, an import, a\n"
    "restore) keeps the file it replaces as F.txt.~N~, the ten newest of them, and\n"
    "notes what made the new file in C:\\QVIX\\F.txt.history. Two windows never\n"
    "rewrite it at once: one waits up to 5 s for the other.\n"
    "\n"
    "  --history     list F.txt and each backup, newest first: its time, what made\n"
    "                it, its points and wavelength range; then exit\n"
    "  --restore N   make backup F.txt.~N~ the data file, keeping the file it\n"
    "                replaces as a backup itself; then exit\n"
    "  --aperture N  import the multispec row of aperture N (default: the first)\n"
    "  --spectrum N  import the N-th spectrum of FILE, counted from 1\n"
    "  --help        print this text and exit\n"
    "  --version     print the name and version and exit\n"
    "\n"
    "A FILE whose name begins with - is given after --. Any other option, or a\n"
    "second FILE, is refused. The import runs in the program qvix-import, beside\n"
    "this one. See qvix-spectrum(1) and qvix-import(1).\n";

constexpr const char kUsage[] =
    "Usage: qvix-spectrum [--aperture N | --spectrum N] [FILE]\n"
    "       qvix-spectrum --history | --restore N\n"
    "       qvix-spectrum --help | --version\n";

constexpr const char kVersion[] = "qvix-spectrum " QVIX_VERSION "\n";

// A text that did not arrive (a full disk) is a failure, as for any program
// whose output is its result.
int outputWritten() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("qvix-spectrum: standard output");
        return 1;
    }
    return 0;
}

// --help and --version are answered before the start-up's file work and the
// toolkit begin, so they need no display and touch no file.
int answerInfoOption(qvix::cli::CommandLine::Info info) {
    const char* text = info == qvix::cli::CommandLine::Info::Help ? kHelp : kVersion;
    std::fputs(text, stdout);
    if (text == kHelp) std::printf("\n%s\n", qvix::driveStatement().c_str());
    return outputWritten();
}

// --history and --restore work on the data file alone: no toolkit, no window.
int answerHistoryOption(const qvix::cli::CommandLine& command) {
    try {
        const std::string text =
            command.history ? qvix::historyReport() : qvix::restoreBackup(*command.restore) + "\n";
        std::fputs(text.c_str(), stdout);
    } catch (const qvix::QvixError& e) {
        std::fprintf(stderr, "qvix-spectrum: %s\n", e.what());
        return 1;
    }
    return outputWritten();
}

}  // namespace

int main(int argc, char** argv) {
    const qvix::cli::CommandLine command = qvix::cli::parseCommandLine(argc, argv, qvix::cli::Program::Window);
    if (command.info != qvix::cli::CommandLine::Info::None) return answerInfoOption(command.info);
    if (!command.error.empty()) {
        std::fputs(("qvix-spectrum: " + command.error + "\n" + kUsage).c_str(), stderr);
        return 2;
    }
    if (command.history || command.restore) return answerHistoryOption(command);

    // Only the program's own name reaches Qt, so no argument changes anything.
    char fallbackName[] = "qvix-spectrum";
    char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    int qtArgc = 1;
    // Without a file to import, the start-up's file work goes on while the
    // toolkit sets up.
    std::optional<qvix::StartUp> startUp;
    if (!command.file) startUp.emplace(qvix::ui::userDecimalSeparator());
    qvix::ui::QvixApplication app(qtArgc, qtArgv);
    if (command.file) {
        // The import and its report come first; the start-up then goes on
        // with the data file as the import left it.
        app.runGuarded([&] {
            const std::optional<std::string> notice =
                qvix::ui::importIntoDataFile({*command.file, command.aperture, command.spectrum});
            if (notice && !notice->empty()) app.showMessageDialog(*notice);
        });
        startUp.emplace(qvix::ui::userDecimalSeparator());
    }

    std::unique_ptr<TForm1> Form1 = TForm1::create(app, std::move(*startUp));
    Form1->show();
    return app.exec();
}
