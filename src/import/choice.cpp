#include "import/choice.h"

#include "base/errors.h"

namespace qvix::importer {

std::string spectraText(std::size_t n) { return std::to_string(n) + (n == 1 ? " spectrum" : " spectra"); }

Chosen chooseEntry(const std::vector<Entry>& entries, const SpectrumChoice& choice, bool apertures) {
    std::vector<std::size_t> pool;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!choice.aperture || entries[i].aperture == *choice.aperture) pool.push_back(i);
    if (choice.aperture && pool.empty()) {
        const std::string n = std::to_string(*choice.aperture);
        if (apertures) throw QvixError("no aperture " + n + " in it");
        if (entries.size() <= 1) throw QvixError("no aperture " + n + " in it (it holds a single spectrum)");
        throw QvixError("no aperture " + n + " in it (it holds " + spectraText(entries.size()) +
                        ", none of them a multispec aperture; --spectrum N picks one)");
    }
    if (pool.empty()) throw QvixError("no one-dimensional spectrum in it");
    Chosen out;
    if (choice.spectrum) {
        if (*choice.spectrum < 1 || std::size_t(*choice.spectrum) > pool.size())
            throw QvixError("no spectrum " + std::to_string(*choice.spectrum) + " in it (it holds " +
                            spectraText(pool.size()) + ")");
        out.index = pool[std::size_t(*choice.spectrum - 1)];
    } else {
        out.index = pool[0];
        if (!choice.aperture && pool.size() > 1)
            out.note = "it holds " + spectraText(pool.size()) + "; the first was imported (" +
                       entries[pool[0]].where + "); --spectrum N picks the N-th";
    }
    return out;
}

}  // namespace qvix::importer
