/*
 * Builds the benchmark's input files in memory from fixed formulas, so equal arguments describe
 * the same spectrum and picture on each run. makeDrive creates the folder first, because writeFile
 * opens files but makes no directories, then writes the two generated byte strings there.
 */
#include "bench_drive.h"

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "raster/bitmap.h"
#include "textforms/textforms.h"

namespace qvix::bench {

std::string spectrumBytes(std::int32_t points) {
    std::string out;
    // The 5 extra bytes a line are three blanks plus CR LF.
    out.reserve(std::size_t(points) * (2 * FixedFormWidth + 5));
    for (std::int32_t i = 0; i < points; ++i) {
        const double wave = 6400.0 + 0.25 * i;
        // The dip is centred near i = 651 and the peak near i = 734; 1000 points reach 6649.75, so
        // both fall inside.
        const double absorption = 60.0 * std::exp(-std::pow((wave - 6562.8) / 3.0, 2));
        const double emission = 40.0 * std::exp(-std::pow((wave - 6583.4) / 1.5, 2));
        const double inten = 100.0 + 0.004 * (wave - 6400.0) + 5.0 * std::sin(0.05 * i) - absorption + emission;
        appendFixedForm(out, wave);
        out += "   ";
        appendFixedForm(out, inten);
        out += "\r\n";
    }
    return out;
}

std::string templateBytes(int bitCount) {
    std::vector<Rgb> palette;
    if (bitCount <= 8) {
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    palette.push_back({std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51)});
        // At 8 bits the cube gives 216 entries and this ramp the other 40, from grey 8 to 8 + 39 *
        // 6 = 242, within a byte.
        for (int i = 0; palette.size() < (std::size_t(1) << bitCount); ++i) {
            const auto v = std::uint8_t(8 + i * 6);
            palette.push_back({v, v, v});
        }
    }
    Bitmap bmp = Bitmap::make(800, 480, bitCount, palette);
    const std::uint32_t grey = bmp.encodeColor({212, 208, 200});
    for (std::int32_t y = 0; y < bmp.height(); ++y)
        for (std::int32_t x = 0; x < bmp.width(); ++x) bmp.setPixel(x, y, grey);
    return bmp.encode();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so a late write error shows in the test below; the destructor
    // would swallow it.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void makeDrive(const std::filesystem::path& root, std::int32_t points, int bitCount) {
    const std::filesystem::path folder = root / "QVIX";
    std::filesystem::create_directories(folder);
    writeFile(folder / "F.txt", spectrumBytes(points));
    writeFile(folder / "initialBMP.bmp", templateBytes(bitCount));
}

}  // namespace qvix::bench
