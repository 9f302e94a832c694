// The core operations, each beside its I/O floor in the same run: the same
// bytes read from the same files, and files of the same size written the way
// the program writes them (temp file, fsync, rename) and, for reference,
// plainly. scripts/bench.sh runs this and prints each operation's ratio to
// its floor.
//
// Names: "<operation>/<parameters>" for an operation, with "/floor" and
// "/floor_nosync" appended for its floors.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fitsio.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_drive.h"
#include "chart/chart.h"
#include "base/errors.h"
#include "data/spectrum.h"
#include "handoff/handoff.h"
#include "import/import.h"
#include "raster/canvas.h"
#include "system/drive.h"
#include "system/files.h"
#include "textforms/textforms.h"
#if QVIX_BENCH_SHOWN
#include "ui/image_view.h"
#endif

namespace fs = std::filesystem;
using namespace qvix;

namespace {

constexpr std::int32_t PointCounts[] = {1000, 10000};
constexpr int BitCounts[] = {8, 24};
// Where the probe clicks, by turns: inside the frame, on the spectrum's
// columns, far enough apart that each cross is drawn where the last was not.
constexpr std::int32_t ProbePoints[2][2] = {{400, 200}, {560, 330}};

// One drive per spectrum size and template depth, since every path of the
// program is fixed; a separate drive takes the writes of the hand-offs, so the
// data drives stay as generated.
struct Material {
    fs::path root;
    fs::path dataDrive(std::int32_t points, int bits) const {
        std::string name = std::to_string(points);
        name += '_';
        name += std::to_string(bits);
        return root / name;
    }
    fs::path writeDrive() const { return root / "w"; }
};

Material material;

void useDrive(const fs::path& drive) { ::setenv("QVIX_DRIVE_C", drive.c_str(), 1); }

std::string local(std::string_view literal) { return resolvePath(literal); }

void check(int err, const char* what) {
    if (err) throw std::runtime_error(std::string(what) + ": " + std::strerror(err));
}

void readOrThrow(const std::string& path, std::string& out) { check(readFileRaw(path, out), "read"); }

// The write without the crash-safety: a new file, written and closed. The old
// file is unlinked first because on ext4 truncating a file that holds data
// makes close() start its writeback (auto_da_alloc), which would put part of
// an fsync back into this floor.
void plainWrite(const std::string& path, std::string_view bytes) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) check(errno, "unlink");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) check(errno, "open");
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            check(err, "write");
        }
        p += n;
        left -= std::size_t(n);
    }
    if (::close(fd) != 0) check(errno, "close");
}

// One measured iteration, kept out of line so that a profile can be limited
// to it: valgrind --tool=callgrind --toggle-collect='*measured<*::probe(*'
template <class F>
[[gnu::noinline]] void measured(F& body) {
    body();
}

// Runs `body` once per iteration; an error ends the benchmark with its message.
template <class F>
void loop(benchmark::State& state, F&& body) {
    for (auto _ : state) {
        try {
            measured(body);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
}

// A store loaded the way start-up loads it, with its largest intensity.
struct Loaded {
    std::unique_ptr<SpectrumStore> store = std::make_unique<SpectrumStore>();
    std::int32_t b1 = 0, b2 = 0;
    double maxInten = 0;
};

Loaded loadStore(const fs::path& drive) {
    useDrive(drive);
    Loaded l;
    l.store->allocateLineStore();
    LOAD_DATA(*l.store, l.b1, l.b2, CaptureInitial::Yes);
    if (l.store->LineCount < 1) throw std::runtime_error("empty spectrum");
    l.maxInten = *std::max_element(l.store->Inten.begin() + 1, l.store->Inten.begin() + 1 + l.store->LineCount);
    return l;
}

// ---- LOAD_DATA ------------------------------------------------------------

void loadData(benchmark::State& state, std::int32_t points) {
    const fs::path drive = material.dataDrive(points, 24);
    useDrive(drive);
    auto store = std::make_unique<SpectrumStore>();
    store->allocateLineStore();
    std::int32_t b1 = 0, b2 = 0;
    loop(state, [&] {
        LOAD_DATA(*store, b1, b2, CaptureInitial::Yes);
        benchmark::DoNotOptimize(store->LineCount);
    });
    state.counters["points"] = store->LineCount;
}

void loadDataFloor(benchmark::State& state, std::int32_t points) {
    useDrive(material.dataDrive(points, 24));
    const std::string path = local(DataFilePath);
    std::string bytes;
    loop(state, [&] {
        readOrThrow(path, bytes);
        benchmark::DoNotOptimize(bytes.data());
    });
    state.counters["bytes"] = double(bytes.size());
}

// Not a floor: the same file read and every number in it converted by
// std::from_chars (the standard library's correctly rounded conversion), with
// none of the data reader's syntax checks, line tracking or records.
void loadDataReference(benchmark::State& state, std::int32_t points) {
    useDrive(material.dataDrive(points, 24));
    const std::string path = local(DataFilePath);
    std::string bytes;
    std::vector<double> values(2 * std::size_t(points) + 2);
    loop(state, [&] {
        readOrThrow(path, bytes);
        const char* p = bytes.data();
        const char* const end = p + bytes.size();
        std::size_t n = 0;
        while (p != end && n < values.size()) {
            while (p != end && static_cast<unsigned char>(*p) <= 32) ++p;
            if (p == end) break;
            const auto r = std::from_chars(p, end, values[n]);
            if (r.ec != std::errc()) throw std::runtime_error("from_chars");
            p = r.ptr;
            ++n;
        }
        benchmark::DoNotOptimize(values.data());
    });
}

// ---- Peak memory of LOAD_DATA ----------------------------------------------
//
// The peak resident size while one load runs, beside the same for the
// 10000-point spectrum: the reader takes the file in pieces, so a gigabyte
// file should need no more. The peak is the process's VmHWM after resetting
// it to the current size (clear_refs), so only the load's own growth counts.

std::uint64_t statusKiB(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) throw std::runtime_error("no /proc/self/status");
    char line[256];
    std::uint64_t kib = 0;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') kib = std::strtoull(line + n + 1, nullptr, 10);
    std::fclose(f);
    return kib;
}

void resetPeak() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f || std::fputs("5", f) < 0 || std::fclose(f) != 0) throw std::runtime_error("cannot reset the peak (clear_refs)");
}

// The large data files, each on a drive of its own, made when first used and
// removed at the end with the rest of the material.
enum class LargeFile { Nuls, Blanks, Points };
constexpr std::uint64_t LargeFileSize = std::uint64_t(1) << 30;

fs::path largeDrive(LargeFile kind) {
    const char* names[] = {"nuls", "blanks", "points"};
    const fs::path drive = material.root / (std::string("large_") + names[int(kind)]);
    const fs::path file = drive / "QVIX" / "F.txt";
    if (fs::exists(file)) return drive;
    fs::create_directories(file.parent_path());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) check(errno, "open");
    if (kind == LargeFile::Nuls) {
        // Sparse: a hole reads as NULs and costs no disk.
        if (::ftruncate(fd, off_t(LargeFileSize)) != 0) check(errno, "ftruncate");
    } else {
        // Whole lines of the generated spectrum (or blanks), repeated to the size.
        std::string block;
        if (kind == LargeFile::Blanks) {
            block.assign(std::size_t(1) << 20, ' ');
        } else {
            const std::string lines = bench::spectrumBytes(10000);
            while (block.size() < (std::size_t(1) << 20)) block += lines;
        }
        for (std::uint64_t done = 0; done < LargeFileSize;) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(block.size(), LargeFileSize - done));
            const ssize_t w = ::write(fd, block.data(), n);
            if (w < 0) check(errno, "write");
            done += std::uint64_t(w);
        }
    }
    if (::close(fd) != 0) check(errno, "close");
    return drive;
}

void loadDataPeak(benchmark::State& state, const fs::path& drive, const char* expected) {
    useDrive(drive);
    auto store = std::make_unique<SpectrumStore>();
    store->allocateLineStore();
    std::int32_t b1 = 0, b2 = 0;
    // The store's own blocks are in place before the peak is taken, and resident:
    // calloc leaves their pages untouched until written.
    for (unsigned char* block : {store->LineStore(), store->pendingRecords()})
        std::memset(block, 0, std::size_t(MaxPoints) * RecordSize);
    std::uint64_t before = 0, peak = 0;
    for (auto _ : state) {
        before = statusKiB("VmRSS");
        resetPeak();
        std::string error = "(no error)";
        try {
            LOAD_DATA(*store, b1, b2, CaptureInitial::Yes);
        } catch (const QvixError& e) {
            error = e.what();
        }
        peak = statusKiB("VmHWM");
        if (error != expected) {
            state.SkipWithError(("load: " + error).c_str());
            break;
        }
    }
    state.counters["peak_growth_kib"] = double(peak - std::min(peak, before));
    state.counters["points"] = store->LineCount;
}

// ---- DRAW_CHART: reads the data file and the template, saves the working image

void drawChart(benchmark::State& state, std::int32_t points, int bits) {
    Loaded l = loadStore(material.dataDrive(points, bits));
    auto chart = std::make_unique<ChartState>();
    Picture picture;
    loop(state, [&] {
        DRAW_CHART(l.maxInten, *l.store, l.b1, l.b2, *chart, picture);
        benchmark::DoNotOptimize(chart->AxisWidth);
    });
}

// Floor of DRAW_CHART: its two reads and one write of the working image's size.
void drawChartFloor(benchmark::State& state, std::int32_t points, int bits, bool sync) {
    useDrive(material.dataDrive(points, bits));
    const std::string data = local(DataFilePath), templ = local(TemplatePath);
    std::string a, b;
    readOrThrow(templ, b);
    const std::string out = (fs::path(templ).parent_path() / "floor.bin").string();
    const std::string written(b.size(), 'x');
    loop(state, [&] {
        readOrThrow(data, a);
        readOrThrow(templ, b);
        if (sync)
            check(replaceFileRaw(out, written), "replace");
        else
            plainWrite(out, written);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    });
    state.counters["bytes_read"] = double(a.size() + b.size());
    state.counters["bytes_written"] = double(written.size());
}

// ---- Probe: reload the working image, draw the blue cross, form the read-out

void probe(benchmark::State& state, int bits) {
    Loaded l = loadStore(material.dataDrive(10000, bits));
    auto chart = std::make_unique<ChartState>();
    Picture picture;
    DRAW_CHART(l.maxInten, *l.store, l.b1, l.b2, *chart, picture);
    if (chart->AxisWidth == 0) throw std::runtime_error("chart without an x axis");
    const std::int32_t strokes[4][2] = {{30, 0}, {-30, 0}, {0, 30}, {0, -30}};
#if QVIX_BENCH_SHOWN
    ui::ShownBitmap shown;
    shown.update(*picture.bitmap, 800, 480);
#endif
    std::size_t turn = 0;
    loop(state, [&] {
        const std::int32_t x = ProbePoints[turn % 2][0], y = ProbePoints[turn % 2][1];
        ++turn;
        const double wave = (x - chart->AxisX0) * chart->AxisRange / chart->AxisWidth + chart->AxisStart;
        std::string readOut = "WAVE LENGTH=" + displayForm(wave);
        picture.loadFromFile(WorkingImagePath);
        picture.canvas.setPenColor({0, 0, 255});
        for (const auto& s : strokes) {
            picture.canvas.moveTo(x, y);
            picture.canvas.lineTo(*picture.bitmap, x + s[0], y + s[1]);
        }
#if QVIX_BENCH_SHOWN
        benchmark::DoNotOptimize(shown.update(*picture.bitmap, 800, 480).constBits());
#endif
        benchmark::DoNotOptimize(readOut.data());
        benchmark::DoNotOptimize(picture.bitmap->pixel(x, y));
    });
}

void probeFloor(benchmark::State& state, int bits) {
    useDrive(material.dataDrive(10000, bits));
    const std::string path = local(WorkingImagePath);
    std::string bytes;
    loop(state, [&] {
        readOrThrow(path, bytes);
        benchmark::DoNotOptimize(bytes.data());
    });
    state.counters["bytes"] = double(bytes.size());
}

// ---- Hand-off writes, to the write drive ------------------------------------

void rebuild(benchmark::State& state, std::int32_t points) {
    Loaded l = loadStore(material.dataDrive(points, 24));
    useDrive(material.writeDrive());
    loop(state, [&] { rebuildRange(*l.store, 1, l.store->LineCount); });
    state.counters["bytes"] = double(rangeFileBytes(*l.store, 1, l.store->LineCount).size());
}

void redshift(benchmark::State& state, std::int32_t points) {
    Loaded l = loadStore(material.dataDrive(points, 24));
    useDrive(material.writeDrive());
    loop(state, [&] {
        if (!rewriteRedshift("0.5", *l.store)) throw std::runtime_error("redshift refused");
    });
}

// Floor of a hand-off: one file of the size the hand-off writes.
void writeFloor(benchmark::State& state, std::size_t size, bool sync) {
    useDrive(material.writeDrive());
    const std::string out = (material.writeDrive() / "QVIX" / "floor.bin").string();
    const std::string bytes(size, 'x');
    loop(state, [&] {
        if (sync)
            check(replaceFileRaw(out, bytes), "replace");
        else
            plainWrite(out, bytes);
    });
    state.counters["bytes"] = double(size);
}

// ---- Import -------------------------------------------------------------------

// The longest of the shared real spectra: 42751 pixels, averaged 5 to 1.
const std::string UvesFits = std::string(QVIX_TESTDATA) + "/fits/UVES.fits";

// The import of `file` into the data file.
void importFile(benchmark::State& state, const std::string& file) {
    const std::string out = (material.writeDrive() / "QVIX" / "F.txt").string();
    loop(state, [&] {
        const importer::ImportResult r = importer::importSpectrum(file);
        check(replaceFileRaw(out, pointFileBytes(r.points)), "replace");
    });
}

// Floor of the import: its file read whole and a data file of its size written.
void importFloor(benchmark::State& state, const std::string& file) {
    const std::string out = (material.writeDrive() / "QVIX" / "floor.bin").string();
    const std::string bytes(pointFileBytes(importer::importSpectrum(file).points).size(), 'x');
    std::string in;
    loop(state, [&] {
        readOrThrow(file, in);
        check(replaceFileRaw(out, bytes), "replace");
    });
}

const std::string& uvesFits() {
    if (!fs::exists(UvesFits)) throw std::runtime_error("no " + UvesFits);
    return UvesFits;
}

// Peak memory of an import of a Rice tile-compressed image of `pixels` pixels,
// 2^16 a tile, made when first used: the points are averaged while they are
// read, and CFITSIO's decompressed tiles are let go as the file is read, so
// 2^26 pixels should need no more than 2^16.
fs::path compressedImage(long pixels) {
    const fs::path file = material.root / ("compressed-" + std::to_string(pixels) + ".fz");
    if (fs::exists(file)) return file;
    fitsfile* f = nullptr;
    int status = 0;
    long tile = 1 << 16;
    fits_create_file(&f, ("!" + file.string()).c_str(), &status);
    fits_set_compression_type(f, RICE_1, &status);
    fits_set_tile_dim(f, 1, &tile, &status);
    fits_create_img(f, SHORT_IMG, 1, &pixels, &status);
    std::vector<short> v(static_cast<std::size_t>(tile));
    for (long k = 0; k < pixels && !status; k += tile) {
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = short((std::size_t(k) + i) % 1000);
        fits_write_img(f, TSHORT, k + 1, std::min<long>(tile, pixels - k), v.data(), &status);
    }
    double crval = 4000, cdelt = 1e-4;
    fits_update_key(f, TDOUBLE, "CRVAL1", &crval, nullptr, &status);
    fits_update_key(f, TDOUBLE, "CDELT1", &cdelt, nullptr, &status);
    fits_close_file(f, &status);
    if (status) throw std::runtime_error("cannot write " + file.string() + " (CFITSIO status " + std::to_string(status) + ")");
    return file;
}

void importPeak(benchmark::State& state, long pixels) {
    const std::string file = compressedImage(pixels).string();
    std::uint64_t before = 0, peak = 0;
    std::size_t points = 0;
    for (auto _ : state) {
        ::malloc_trim(0);  // as for the largest file below
        before = statusKiB("VmRSS");
        resetPeak();
        try {
            points = importer::importSpectrum(file).points.size();
        } catch (const QvixError& e) {
            state.SkipWithError(("import: " + std::string(e.what())).c_str());
            break;
        }
        peak = statusKiB("VmHWM");
    }
    state.counters["peak_growth_kib"] = double(peak - std::min(peak, before));
    state.counters["points"] = double(points);
}

// The largest FITS file of the shared material (apart from the fuzzing
// findings, which are refused by design), for the user-felt import figure.
std::string largestFits() {
    std::string best;
    std::uintmax_t size = 0;
    const fs::path root(QVIX_TESTDATA);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) throw std::runtime_error("no " + root.string());
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && it->path().filename() == "fuzz-findings") {
            it.disable_recursion_pending();
            continue;
        }
        std::string ext = it->path().extension().string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!it->is_regular_file() || ext != ".fits") continue;
        if (it->file_size() > size) {
            size = it->file_size();
            best = it->path().string();
        }
    }
    if (best.empty()) throw std::runtime_error("no FITS file in " + root.string());
    return best;
}

void importLargest(benchmark::State& state) {
    const std::string file = largestFits();
    importFile(state, file);
    state.SetLabel(fs::path(file).filename().string());
}

void importLargestFloor(benchmark::State& state) {
    const std::string file = largestFits();
    importFloor(state, file);
    state.SetLabel(fs::path(file).filename().string());
}

// The peak memory growth of one import of it, as for LOAD_DATA above.
void importLargestPeak(benchmark::State& state) {
    const std::string file = largestFits();
    const std::string out = (material.writeDrive() / "QVIX" / "F.txt").string();
    std::uint64_t before = 0, peak = 0;
    for (auto _ : state) {
        // The heap that earlier imports left is given back first, so that
        // this import's own allocations show as growth.
        ::malloc_trim(0);
        before = statusKiB("VmRSS");
        resetPeak();
        const importer::ImportResult r = importer::importSpectrum(file);
        check(replaceFileRaw(out, pointFileBytes(r.points)), "replace");
        peak = statusKiB("VmHWM");
    }
    state.counters["peak_growth_kib"] = double(peak - std::min(peak, before));
    state.SetLabel(fs::path(file).filename().string());
}

// ---- A large text table: read in pieces, beside one read of the file with one
// std::from_chars pass over its numbers

constexpr std::uint64_t TableBytes = 200'000'000;

// Whole lines of a rising wavelength and a flux, "3000.0001 1.001003e-15",
// to `bytes` or just past, made when first used.
fs::path largeTable(std::uint64_t bytes) {
    const fs::path file = material.root / ("table-" + std::to_string(bytes) + ".txt");
    if (fs::exists(file)) return file;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) check(errno, "open");
    std::string block;
    std::uint64_t k = 0;
    for (std::uint64_t done = 0; done < bytes; done += block.size()) {
        block.clear();
        char line[64];
        while (block.size() < (std::size_t(1) << 20)) {
            char* p = std::to_chars(line, line + 32, 3000 + double(k) * 1e-4, std::chars_format::fixed, 4).ptr;
            *p++ = ' ';
            p = std::to_chars(p, line + 64, 1e-15 * (1 + double(k % 997) / 997), std::chars_format::scientific, 6).ptr;
            *p++ = '\n';
            block.append(line, p);
            ++k;
        }
        for (std::size_t at = 0; at < block.size();) {
            const ssize_t w = ::write(fd, block.data() + at, block.size() - at);
            if (w < 0) check(errno, "write");
            at += std::size_t(w);
        }
    }
    if (::close(fd) != 0) check(errno, "close");
    return file;
}

// Floor of a table's import: the file read whole, and each number in it read
// once by std::from_chars. The buffer is filled once before, so that its
// pages are in place and only the read is measured.
void tableFloor(benchmark::State& state, const std::string& file) {
    std::string in;
    readOrThrow(file, in);
    loop(state, [&] {
        readOrThrow(file, in);
        const char* p = in.data();
        const char* const end = p + in.size();
        double sum = 0, v = 0;
        while (p < end) {
            while (p < end && (*p == ' ' || *p == '\n')) ++p;
            if (p == end) break;
            const auto r = std::from_chars(p, end, v);
            if (r.ec != std::errc()) throw std::runtime_error("not a number in the table");
            sum += v;
            p = r.ptr;
        }
        benchmark::DoNotOptimize(sum);
    });
}

// qvix-import's own peak resident memory for a table, through qvix-bench-run,
// so that nothing this process holds is counted.
void tablePeak(benchmark::State& state, std::uint64_t bytes) {
    const std::string file = largeTable(bytes).string();
    const std::string out = (material.writeDrive() / "QVIX" / "table-F.txt").string();
    double ms = 0, kib = 0;
    for (auto _ : state) {
        const std::string command =
            std::string("'") + QVIX_BENCH_RUN + "' '" + out + "' '" + QVIX_IMPORT_BIN + "' '" + file + "'";
        std::FILE* run = ::popen(command.c_str(), "r");
        if (!run) check(errno, "popen");
        const int got = std::fscanf(run, "%lf %lf", &ms, &kib);
        if (::pclose(run) != 0 || got != 2) {
            state.SkipWithError("qvix-import did not import the table");
            break;
        }
    }
    state.counters["peak_growth_kib"] = kib;
    state.counters["wall_ms"] = ms;
}

// ---- Set-up -----------------------------------------------------------------

void prepareMaterial() {
    std::string tmpl = (fs::temp_directory_path() / "qvix-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) check(errno, "mkdtemp");
    material.root = tmpl;
    for (std::int32_t n : PointCounts)
        for (int bits : BitCounts) bench::makeDrive(material.dataDrive(n, bits), n, bits);
    fs::create_directories(material.writeDrive() / "QVIX");
    // The probe reloads the working image that the chart leaves.
    for (int bits : BitCounts) {
        Loaded l = loadStore(material.dataDrive(10000, bits));
        auto chart = std::make_unique<ChartState>();
        Picture picture;
        DRAW_CHART(l.maxInten, *l.store, l.b1, l.b2, *chart, picture);
    }
}

// A failure while setting a benchmark up skips that benchmark, not the run.
template <class F>
benchmark::internal::Benchmark* add(const std::string& name, F f) {
    auto guarded = [f](benchmark::State& state) {
        try {
            f(state);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
    };
    return benchmark::RegisterBenchmark(name.c_str(), guarded)
        ->UseRealTime()  // the floors wait on the disk; CPU time would hide that
        ->Unit(benchmark::kMicrosecond);
}

void registerAll() {
    for (std::int32_t n : PointCounts) {
        const std::string p = "/n:" + std::to_string(n);
        add("load_data" + p, [n](benchmark::State& s) { loadData(s, n); });
        add("load_data" + p + "/floor", [n](benchmark::State& s) { loadDataFloor(s, n); });
        add("load_data" + p + "/reference", [n](benchmark::State& s) { loadDataReference(s, n); });
    }
    // Peak memory, once each (a gigabyte read takes a second or so).
    auto addPeak = [](const std::string& name, auto drive, const char* expected) {
        auto run = [drive, expected](benchmark::State& s) { loadDataPeak(s, drive(), expected); };
        add("memory/load_data/" + name, run)->Iterations(1)->Repetitions(1);
    };
    addPeak("n:10000", [] { return material.dataDrive(10000, 24); }, "(no error)");
    addPeak("nuls:1GiB", [] { return largeDrive(LargeFile::Nuls); }, "(no error)");
    addPeak("blanks:1GiB", [] { return largeDrive(LargeFile::Blanks); }, "(no error)");
    addPeak("points:1GiB", [] { return largeDrive(LargeFile::Points); }, "Data file has more than 10000 points");
    for (std::int32_t n : PointCounts)
        for (int bits : BitCounts) {
            const std::string p = "/n:" + std::to_string(n) + "/bpp:" + std::to_string(bits);
            add("draw_chart" + p, [n, bits](benchmark::State& s) { drawChart(s, n, bits); });
            add("draw_chart" + p + "/floor", [n, bits](benchmark::State& s) { drawChartFloor(s, n, bits, true); });
            add("draw_chart" + p + "/floor_nosync",
                [n, bits](benchmark::State& s) { drawChartFloor(s, n, bits, false); });
        }
    for (int bits : BitCounts) {
        const std::string p = "/bpp:" + std::to_string(bits);
        add("probe" + p, [bits](benchmark::State& s) { probe(s, bits); });
        add("probe" + p + "/floor", [bits](benchmark::State& s) { probeFloor(s, bits); });
    }
    for (std::int32_t n : PointCounts) {
        const std::string p = "/n:" + std::to_string(n);
        // Sizes of what the hand-offs write for this spectrum.
        Loaded l = loadStore(material.dataDrive(n, 24));
        const std::size_t rangeSize = rangeFileBytes(*l.store, 1, l.store->LineCount).size();
        std::vector<DataPoint> corrected(std::size_t(l.store->LineCount));
        for (std::int32_t i = 1; i <= l.store->LineCount; ++i)
            corrected[std::size_t(i - 1)] = {l.store->Wave[std::size_t(i)] / 1.5, l.store->InitialInten[std::size_t(i)]};
        const std::size_t pointSize = pointFileBytes(corrected).size();

        add("rebuild_range" + p, [n](benchmark::State& s) { rebuild(s, n); });
        add("rebuild_range" + p + "/floor", [rangeSize](benchmark::State& s) { writeFloor(s, rangeSize, true); });
        add("rebuild_range" + p + "/floor_nosync",
            [rangeSize](benchmark::State& s) { writeFloor(s, rangeSize, false); });
        add("rewrite_redshift" + p, [n](benchmark::State& s) { redshift(s, n); });
        add("rewrite_redshift" + p + "/floor", [pointSize](benchmark::State& s) { writeFloor(s, pointSize, true); });
        add("rewrite_redshift" + p + "/floor_nosync",
            [pointSize](benchmark::State& s) { writeFloor(s, pointSize, false); });
    }
    add("import/uves", [](benchmark::State& s) { importFile(s, uvesFits()); });
    add("import/uves/floor", [](benchmark::State& s) { importFloor(s, uvesFits()); });
    add("import/largest", importLargest);
    add("import/largest/floor", importLargestFloor);
    add("memory/import/largest", importLargestPeak)->Iterations(1)->Repetitions(1);
    // As qvix-import does it: the import and its output's bytes, which the
    // window then writes; the floor writes nothing either.
    add("import/table:200MB", [](benchmark::State& s) {
        const std::string file = largeTable(TableBytes).string();
        loop(s, [&] { benchmark::DoNotOptimize(pointFileBytes(importer::importSpectrum(file).points)); });
    });
    add("import/table:200MB/floor", [](benchmark::State& s) { tableFloor(s, largeTable(TableBytes).string()); });
    add("memory/qvix-import/table:200MB", [](benchmark::State& s) { tablePeak(s, TableBytes); })
        ->Iterations(1)
        ->Repetitions(1);
    add("memory/qvix-import/table:1GiB", [](benchmark::State& s) { tablePeak(s, LargeFileSize); })
        ->Iterations(1)
        ->Repetitions(1);
    for (long pixels : {1L << 16, 1L << 26})
        add("memory/import/compressed:" + std::to_string(pixels),
            [pixels](benchmark::State& s) { importPeak(s, pixels); })
            ->Iterations(1)
            ->Repetitions(1);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    int rc = 0;
    try {
        prepareMaterial();
        benchmark::AddCustomContext("drives", material.root.string());
        registerAll();
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvix-core-bench: %s\n", e.what());
        rc = 1;
    }
    benchmark::Shutdown();
    if (!material.root.empty() && !std::getenv("QVIX_BENCH_KEEP")) {
        std::error_code ec;
        fs::remove_all(material.root, ec);
    }
    return rc;
}
