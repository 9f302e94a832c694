// Writes the demo drive: a sample spectrum C:\QVIX\F.txt in the program's
// point form, the chart template C:\QVIX\initialBMP.bmp, and nothing else.
//
//   make_demo DRIVE_FOLDER [--force]
//
// Files that already exist are left alone unless --force is given, so a
// user's own drive never loses anything to the demo.

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "raster/bitmap.h"
#include "textforms/textforms.h"

namespace {

struct Line {
    double centre, peak, sigma;
};

// Emission lines of an ionised-hydrogen region around H-alpha.
constexpr Line Lines[] = {
    {6548.05, 95.0, 1.1},   // [N II]
    {6562.80, 900.0, 1.2},  // H-alpha
    {6583.45, 280.0, 1.1},  // [N II]
    {6678.15, 60.0, 1.3},   // He I
};

constexpr int Points = 3000;
constexpr double FirstWave = 6400.0, LastWave = 6700.0;

std::string spectrumBytes() {
    std::string out;
    std::uint32_t seed = 12345;  // fixed, so every demo drive is the same
    for (int i = 0; i < Points; ++i) {
        const double wave = FirstWave + (LastWave - FirstWave) * i / (Points - 1);
        seed = seed * 1664525u + 1013904223u;
        const double noise = (double(seed >> 8) / double(1u << 24) - 0.5) * 3.0;
        double inten = 100.0 + 0.02 * (wave - FirstWave) + noise;
        for (const Line& l : Lines) {
            const double d = (wave - l.centre) / l.sigma;
            inten += l.peak * std::exp(-0.5 * d * d);
        }
        out += qvix::fixedForm(wave);
        out += "   ";
        out += qvix::fixedForm(std::round(inten * 1000.0) / 1000.0);
        out += "\r\n";
    }
    return out;
}

qvix::Bitmap templateBitmap() {
    qvix::Bitmap bmp = qvix::Bitmap::make(800, 480, 24);
    const std::uint32_t background = bmp.encodeColor({236, 236, 236});
    const std::uint32_t border = bmp.encodeColor({190, 190, 196});
    for (int y = 0; y < bmp.height(); ++y) {
        for (int x = 0; x < bmp.width(); ++x) {
            const bool edge = x == 0 || y == 0 || x == bmp.width() - 1 || y == bmp.height() - 1;
            bmp.setPixel(x, y, edge ? border : background);
        }
    }
    return bmp;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DRIVE_FOLDER [--force]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path drive = argv[1];
    const bool force = argc > 2 && std::string_view(argv[2]) == "--force";
    try {
        std::filesystem::create_directories(drive / "QVIX");
        // The program's own path mapping finds the drive here.
        ::setenv("QVIX_DRIVE_C", drive.c_str(), 1);

        const auto data = drive / "QVIX" / "F.txt";
        if (force || !std::filesystem::exists(data)) {
            std::ofstream(data, std::ios::binary | std::ios::trunc) << spectrumBytes();
            std::printf("wrote %s\n", data.c_str());
        }
        const auto templ = drive / "QVIX" / "initialBMP.bmp";
        if (force || !std::filesystem::exists(templ)) {
            templateBitmap().save("C:\\QVIX\\initialBMP.bmp");
            std::printf("wrote %s\n", templ.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
