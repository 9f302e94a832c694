// A one-dimensional image whose pipeline wrote its fitted wavelength model in
// keywords of its own, as SOAR's Goodman pipeline does for a model with no
// WCS form: GSP_FUNC the model's name in astropy.modeling, GSP_ORDR its
// degree, GSP_C000, GSP_C001, ... its coefficients c0, c1, ..., GSP_NPIX the
// pixels it covers. The pipeline writes no domain and reads the model back
// with astropy's default one, evaluating it at the 0-based pixel index as it
// stands: so it is evaluated here, in Angstrom.

#include <cmath>

#include "base/errors.h"
#include "import/layout.h"

namespace qvix::importer {
namespace {

enum class Function { Chebyshev, Legendre, Polynomial };

// Sum of c_k times the k-th function of the family at x, each term from the
// two before it by the family's three-term recurrence.
double evaluate(Function f, const std::vector<double>& c, double x) {
    double sum = 0, previous = 0, term = 1;  // the terms of degree k-1 and k
    for (std::size_t k = 0; k < c.size(); ++k) {
        sum += c[k] * term;
        const double n = double(k);
        const double next = f == Function::Polynomial ? term * x
                          : f == Function::Legendre   ? ((2 * n + 1) * x * term - n * previous) / (n + 1)
                          : k == 0                    ? x
                                                      : 2 * x * term - previous;
        previous = term;
        term = next;
    }
    return sum;
}

struct Model {
    Function function = Function::Polynomial;
    std::vector<double> coefficients;
};

bool identify(const Hdu& h) { return h.info.type == IMAGE_HDU && h.info.length > 0 && h.header.has("GSP_FUNC"); }

// A whole number from `least` to `most`, else the refusal naming the keyword.
LONGLONG whole(const Header& header, const std::string& key, double least, double most) {
    const auto v = header.num(key);
    if (!v) throw QvixError("its keyword " + key + " is missing");
    if (*v != std::floor(*v) || *v < least || *v > most) throw QvixError("its keyword " + key + " is out of range");
    return LONGLONG(*v);
}

std::vector<Entry> entries(const Hdu& h) {
    const std::string name = h.header.str("GSP_FUNC").value_or("");
    Model model;
    if (name == "Chebyshev1D") model.function = Function::Chebyshev;
    else if (name == "Legendre1D") model.function = Function::Legendre;
    else if (name == "Polynomial1D") model.function = Function::Polynomial;
    else
        throw QvixError("its wavelength model GSP_FUNC = '" + name +
                        "' is none the import reads (Chebyshev1D, Legendre1D, Polynomial1D)");
    const LONGLONG degree = whole(h.header, "GSP_ORDR", 0, 999);
    for (LONGLONG i = 0; i <= degree; ++i) {
        const std::string digits = std::to_string(i);
        const std::string key = "GSP_C" + std::string(3 - digits.size(), '0') + digits;
        const auto c = h.header.num(key);
        if (!c) throw QvixError("its keyword " + key + " is missing");
        model.coefficients.push_back(*c);
    }
    LONGLONG count = h.info.length;
    if (h.header.has("GSP_NPIX")) count = std::min(count, whole(h.header, "GSP_NPIX", 1, 1e15));
    Entry e = h.entry(count);
    e.how = std::move(model);
    e.xUnit = "Angstrom";
    return {e};
}

void read(FitsFile& file, const Entry& e, const PointSink& sink) {
    const auto& model = std::any_cast<const Model&>(e.how);
    // The image's first pixel along its long axis.
    file.readImage(e.hdu, 1, e.count, [&](LONGLONG k, double v) {
        sink(evaluate(model.function, model.coefficients, double(k - 1)), v);
    });
}

}  // namespace

extern const Layout fittedModelLayout{"fitted_model", identify, entries, read};

}  // namespace qvix::importer
