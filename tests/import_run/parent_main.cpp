// Runs one import of the file named by its argument, through the qvix-import
// that $QVIX_IMPORT names, and writes its output to standard output.

#include <QCoreApplication>

#include <cstdio>
#include <exception>

#include "import_run/import_child.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    try {
        const auto output = qvix::import_run::ImportChild({argv[1], std::nullopt, std::nullopt}).run();
        if (output) std::fwrite(output->bytes.data(), 1, output->bytes.size(), stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
