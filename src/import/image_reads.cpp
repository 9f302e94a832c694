/*
 * Builds entries for spectra held as image pixels and later passes their points to a sink. The
 * entry's `how` carries the pixel positions and x rule from builder to reader, so a reader given
 * another type gets std::bad_any_cast.
 */
#include "import/image_reads.h"

namespace qvix::importer {

void readOnAxis(FitsFile& file, const Entry& e, const PointSink& sink) {
    const auto& how = std::any_cast<const OnAxis&>(e.how);
    // k counts from 1 at `how.first`, so the first pixel read has x at(1) wherever it lies in the
    // image.
    file.readImage(e.hdu, how.first, e.count, [&](LONGLONG k, double v) { sink(how.x.at(double(k)), v); });
}

Entry onAxis(const Hdu& h, LONGLONG count, LONGLONG first, XRule x) {
    Entry e = h.entry(count);
    e.how = OnAxis{first, x};
    return e;
}

// A chunk of wavelengths, then the same chunk of flux, in turn.
void readBeside(FitsFile& file, const Entry& e, const PointSink& sink) {
    const auto& how = std::any_cast<const Beside&>(e.how);
    std::vector<double> xs;
    for (LONGLONG done = 0; done < e.count; done += Chunk) {
        const LONGLONG n = std::min(Chunk, e.count - done);
        // Emptied for each chunk because k restarts at 1 with each read and indexes this chunk's
        // wavelengths.
        xs.clear();
        file.readImage(how.xhdu, how.xfirst + done, n, [&](LONGLONG, double v) { xs.push_back(v * how.xscale); });
        file.readImage(e.hdu, how.first + done, n, [&](LONGLONG k, double v) { sink(xs[std::size_t(k - 1)], v); });
    }
}

Entry besideInRows(const Hdu& h, LONGLONG wave, LONGLONG flux, XUnit unit) {
    const LONGLONG width = h.info.naxes[0];
    Entry e = h.entry(width);
    // With width 100, row 2 starts at pixel 2 * 100 + 1 = 201.
    e.how = Beside{h.number, wave * width + 1, flux * width + 1, unit.scale};
    e.take(std::move(unit));
    return e;
}

std::vector<std::string> rowNames(const Hdu& h) {
    const LONGLONG rows = h.info.naxes[1];
    std::vector<std::string> names;
    if (const auto exten = h.header.str("EXTEN0")) {
        std::string_view s = *exten;
        while (!s.empty()) {
            const std::size_t comma = s.find(',');
            names.push_back(upper(trimmed(s.substr(0, comma))));
            // "a,,b," gives A, an empty name and B; the trailing comma adds none.
            if (comma == std::string_view::npos) break;
            s.remove_prefix(comma + 1);
        }
    } else {
        for (LONGLONG r = 1; r <= rows && r <= 999; ++r) {
            const auto b = h.header.str("BANDID" + std::to_string(r));
            // The first gap ends the list, so it can be shorter than the rows.
            if (!b) break;
            names.push_back(upper(trimmed(*b)));
        }
    }
    return names;
}

}  // namespace qvix::importer
