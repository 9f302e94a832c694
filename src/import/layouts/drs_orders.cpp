// The e2ds files of ESO's HARPS pipeline (and HARPS-N's, whose keywords say
// TNG): a 2-D image of one row per echelle order, without a dispersion WCS.
// By the pipeline's user manual, the wavelength (air, Angstrom) of row o
// (from 0) at pixel x (from 0) is sum over i = 0..d of COEFF LL(o*(d+1)+i) * x^i,
// d being DEG LL. Each row is a spectrum.

#include <cmath>

#include "base/errors.h"
#include "import/layout.h"

namespace qvix::importer {
namespace {

constexpr const char* Prefixes[] = {"HIERARCH ESO DRS CAL TH ", "HIERARCH TNG DRS CAL TH "};

struct Order {
    LONGLONG first = 1;
    std::vector<double> coefficients;  // of x^0, x^1, ...
};

const char* prefix(const Header& header) {
    for (const char* p : Prefixes)
        if (header.has(std::string(p) + "DEG LL")) return p;
    return nullptr;
}

bool identify(const Hdu& h) { return isRowsImage(h.info) && prefix(h.header); }

std::vector<Entry> entries(const Hdu& h) {
    const std::string keys = prefix(h.header);
    const std::string degKey = keys + "DEG LL";
    const auto degree = h.header.num(degKey);
    if (!degree || *degree != std::floor(*degree) || *degree < 0 || *degree > 20)
        throw QvixError("its keyword " + degKey + " is not a polynomial degree from 0 to 20");
    const auto terms = std::size_t(*degree) + 1;
    const LONGLONG width = h.info.naxes[0], rows = h.info.naxes[1];
    std::vector<Entry> out;
    for (LONGLONG r = 0; r < rows && out.size() < h.room; ++r) {
        Order order{r * width + 1, {}};
        for (std::size_t i = 0; i < terms; ++i) {
            const std::string key = keys + "COEFF LL" + std::to_string(std::size_t(r) * terms + i);
            const auto c = h.header.num(key);
            if (!c) throw QvixError("its keyword " + key + " is missing (the wavelengths of row " + std::to_string(r + 1) + ")");
            order.coefficients.push_back(*c);
        }
        Entry e = h.entry(width);
        e.how = std::move(order);
        e.xUnit = "Angstrom";
        e.where += ", row " + std::to_string(r + 1);
        out.push_back(std::move(e));
    }
    return out;
}

void read(FitsFile& file, const Entry& e, const PointSink& sink) {
    const auto& order = std::any_cast<const Order&>(e.how);
    file.readImage(e.hdu, order.first, e.count, [&](LONGLONG k, double v) {
        const double x = double(k - 1);
        double w = 0;
        for (std::size_t i = order.coefficients.size(); i-- > 0;) w = w * x + order.coefficients[i];
        sink(w, v);
    });
}

}  // namespace

extern const Layout drsOrdersLayout{"drs_orders", identify, entries, read};

}  // namespace qvix::importer
