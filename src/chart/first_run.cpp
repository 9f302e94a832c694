/*
 * Finds the installed sample spectrum and fills a first run's folder with the blank template and a
 * copy of that sample. Each of the two is written only where no regular file stands, so a second
 * call completes a half-made folder and leaves the user's own data alone.
 */
#include "chart/first_run.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "base/errors.h"
#include "raster/bitmap.h"
#include "system/files.h"

namespace qvix {

namespace {

bool isFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

[[noreturn]] void cannotMake(const std::string& path, int err) {
    throw QvixError(path + " could not be made (" + ioReasonInWords(err) + ")", err);
}

}  // namespace

std::string sampleDataFile(const std::string& programFolder) {
    for (const char* place : {"/../share/qvix-spectrum/F.txt", "/share/qvix-spectrum/F.txt"})
        if (const std::string path = programFolder + place; isFile(path)) return path;
    return {};
}

void makeFirstRunFolder(const std::string& folder, const std::string& sample) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) cannotMake(folder, ec.value());
    const std::string templ = folder + "/initialBMP.bmp";
    if (!isFile(templ)) {
        Bitmap white = Bitmap::make(800, 480, 24);
        const std::uint32_t colour = white.encodeColor({255, 255, 255});
        for (std::int32_t y = 0; y < white.height(); ++y) white.fillSpan(y, 0, white.width(), colour);
        if (int err = replaceFileRaw(templ, white.encode())) cannotMake(templ, err);
    }
    const std::string data = folder + "/F.txt";
    // An empty `sample`, which sampleDataFile returns when it finds nothing, is reported as
    // ENOENT, but only if F.txt is missing; the template is already in place by then.
    if (!isFile(data))
        if (int err = sample.empty() ? ENOENT : copyFileRaw(sample, data, 0644)) cannotMake(data, err);
}

}  // namespace qvix
