// Writes a drive for the end-to-end runs: QVIX/F.txt with 750 points from
// 1000 to 1749 (one emission line), QVIX/initialBMP.bmp (800x480, 24 bits) and
// stub sibling programs that record how they were started.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "raster/bitmap.h"
#include "textforms/textforms.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fixture DRIVE\n");
        return 2;
    }
    namespace fs = std::filesystem;
    fs::path qvix = fs::path(argv[1]) / "QVIX";
    fs::create_directories(qvix);

    std::string data;
    for (int i = 0; i < 750; ++i) {
        double w = 1000.0 + i;
        double v = 100.0 + 900.0 * std::exp(-std::pow((w - 1300.0) / 6.0, 2.0));
        data += qvix::fixedForm(w) + "   " + qvix::fixedForm(v) + "\r\n";
    }
    std::ofstream(qvix / "F.txt", std::ios::binary) << data;

    qvix::Bitmap t = qvix::Bitmap::make(800, 480, 24);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 800; ++x) t.setPixel(x, y, t.encodeColor({220, 220, 228}));
    std::ofstream(qvix / "initialBMP.bmp", std::ios::binary) << t.encode();

    for (const char* name : {"VELDRAN.exe", "HAVO.EXE"}) {
        fs::path p = qvix / name;
        std::ofstream(p) << "#!/bin/sh\necho \"" << name << " $*\" >> \"$(dirname \"$0\")/started.log\"\n";
        ::chmod(p.c_str(), 0755);
    }
    return 0;
}
