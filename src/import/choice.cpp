/*
 * Picks one entry of a file and words the refusals. The entries are first narrowed to a pool by
 * aperture; a spectrum number then counts from 1 within that pool, and without one the pool is
 * searched in order for an entry with data. The result is always an index into the full entry
 * list, not into the pool.
 */
#include "import/choice.h"

#include <algorithm>

#include "base/errors.h"

namespace qvix::importer {

std::string spectraText(std::size_t n) { return std::to_string(n) + (n == 1 ? " spectrum" : " spectra"); }

std::string aperturesText(std::vector<long> numbers) {
    // Sorted and without repeats, a run shows by comparing neighbours alone: 3, 1, 2, 2, 7 gives
    // "apertures 1 to 3, 7".
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::string runs;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!runs.empty()) runs += ", ";
        runs += std::to_string(numbers[i]);
        // A run of two is listed as a pair, "4, 5", and only three or more use "to".
        if (j == i + 1) runs += ", " + std::to_string(numbers[j]);
        else if (j > i) runs += " to " + std::to_string(numbers[j]);
        i = j + 1;
    }
    return (numbers.size() == 1 ? "aperture " : "apertures ") + runs;
}

std::string noDataRefusal(const NoData& none) {
    if (none.why.empty()) return "no points in it";
    return (none.allZero ? "no data in it (" : "no points in it (") + none.why + ")";
}

Chosen chooseEntry(const std::vector<Entry>& entries, const SpectrumChoice& choice, bool apertures,
                   const FileQuestions& ask) {
    std::vector<std::size_t> pool;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!choice.aperture || entries[i].aperture == *choice.aperture) pool.push_back(i);
    if (choice.aperture && pool.empty()) {
        const std::string n = std::to_string(*choice.aperture);
        if (apertures) {
            // Asked only once the refusal is certain, so a choice that succeeds never pays for the
            // listing. An unset function counts as an empty list, which aperturesText could not
            // word.
            const std::vector<long> present = ask.apertures ? ask.apertures() : std::vector<long>{};
            if (present.empty()) throw QvixError("no aperture " + n + " in it");
            throw QvixError("no aperture " + n + " in it: it holds " + aperturesText(present));
        }
        if (entries.size() <= 1) throw QvixError("no aperture " + n + " in it (it holds a single spectrum)");
        throw QvixError("no aperture " + n + " in it (it holds " + spectraText(entries.size()) +
                        ", none of them a multispec aperture; --spectrum N picks one)");
    }
    if (pool.empty()) throw QvixError("no one-dimensional spectrum in it");
    // Of a single entry nothing is asked: the import's own walk over it
    // refuses it when it holds no data, at no cost of its own.
    auto empty = [&](std::size_t i) { return ask.empty && pool.size() > 1 ? ask.empty(i) : std::nullopt; };
    Chosen out;
    if (choice.spectrum) {
        const int n = *choice.spectrum;
        // The test for n < 1 must come first: a negative n cast to size_t would become a huge
        // number.
        if (n < 1 || std::size_t(n) > pool.size())
            throw QvixError("no spectrum " + std::to_string(n) + " in it (it holds " + spectraText(pool.size()) + ")");
        out.index = pool[std::size_t(n - 1)];
        // An entry named by number is refused when empty, never replaced by a later one.
        if (const auto none = empty(out.index))
            throw QvixError("spectrum " + std::to_string(n) + " holds no data (" +
                            (none->why.empty() ? "it has no points" : none->why) + ")");
        return out;
    }
    // Survey files often put empty fibres first: the default is the first
    // entry that holds data.
    std::size_t at = 0;
    while (at < pool.size() && empty(pool[at])) ++at;
    // Not reached with a pool of one, for which empty always answers nullopt.
    if (at == pool.size())
        throw QvixError("no data in it: none of its " + spectraText(pool.size()) +
                        " holds a point that is finite, not masked, not of zero weight and not 0");
    out.index = pool[at];
    // Without an aperture the pool is all the entries, so at + 1 is the number --spectrum takes
    // for the same entry: at = 2 gives "the first 2 hold no data; spectrum 3".
    if (!choice.aperture && pool.size() > 1) {
        std::string took = "the first was imported";
        if (at > 0)
            took = (at == 1 ? std::string("the first holds") : "the first " + std::to_string(at) + " hold") +
                   " no data; spectrum " + std::to_string(at + 1) + ", the first with data, was imported";
        out.note = "it holds " + spectraText(pool.size()) + "; " + took + " (" + entries[out.index].where +
                   "); --list shows them all, --spectrum N picks the N-th";
    }
    return out;
}

}  // namespace qvix::importer
