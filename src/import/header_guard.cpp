#include "import/header_guard.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <map>
#include <vector>

#include "base/errors.h"

namespace qvix::importer {
namespace {

// The integer value of a mandatory card, as CFITSIO reads it; nullopt when it
// is no integer (CFITSIO then refuses the header itself).
std::optional<long long> cardInteger(std::string_view card) {
    if (card.size() < 11 || card.substr(8, 2) != "= ") return std::nullopt;
    std::string_view v = card.substr(10);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    long long out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<long long>::max();
    if (ec != std::errc() || (end != v.data() + v.size() && *end != ' ' && *end != '/')) return std::nullopt;
    return out;
}

// FITS headers are ASCII text. CFITSIO copies keyword names and unquoted
// values into fixed buffers and has been seen to overrun them on other bytes;
// only strings and comments may carry other bytes, as some writers put them there.
bool cardIsText(std::string_view card) {
    const auto text = [](char ch) { return ch >= 0x20 && ch <= 0x7e; };
    for (char ch : card)
        if ((ch >= 0 && ch < 0x20) || ch == 0x7f) return false;
    for (char ch : card.substr(0, 8))
        if (!text(ch)) return false;
    if (card[8] != '=') return true;
    std::string_view value = card.substr(9);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (!value.empty() && value.front() == '\'') return true;
    for (char ch : value.substr(0, value.find('/')))
        if (!text(ch)) return false;
    return true;
}

}  // namespace

bool mulWithin(long long a, long long b, long long limit, long long& out) {
    if (a < 0 || b < 0) return false;
    if (a != 0 && b > limit / a) return false;
    out = a * b;
    return out <= limit;
}

void tooMany() { throw QvixError("its header gives more values than the file holds"); }

// CFITSIO allocates what TFIELDS and the sizes claim when it moves to an HDU,
// so a forged count would make it ask for petabytes.
int checkStructure(std::uint64_t size, const ReadAt& read) {
    constexpr std::uint64_t Block = 2880;
    std::uint64_t pos = 0;
    char block[Block];
    int hdu = 1;
    for (; pos < size; ++hdu) {
        std::map<std::string, long long> keys;
        bool end = false, extension = false, table = false;
        // The keywords in their order, each with whether its value is an integer.
        std::vector<std::pair<std::string, bool>> order;
        std::uint64_t at = pos;
        while (!end) {
            if (!read(at, block, Block)) {
                if (at >= size) break;
                std::fill(block + (size - at), block + Block, ' ');  // the last block cut short
            }
            for (std::size_t c = 0; c < Block && !end; c += 80) {
                const std::string_view card(block + c, 80);
                std::string key(card.substr(0, 8));
                while (!key.empty() && key.back() == ' ') key.pop_back();
                if (at == pos && c == 0) {
                    extension = key == "XTENSION";
                    if (hdu > 1 && !extension) return hdu - 1;  // not an HDU: the file ends before
                    table = card.substr(8, 14).find("TABLE") != std::string_view::npos;
                }
                if (!cardIsText(card))
                    throw QvixError("the header of its HDU " + std::to_string(hdu) +
                                    " is damaged (it holds bytes that are not text)");
                const auto v = cardInteger(card);
                if (order.size() < 1010) order.push_back({key, v.has_value()});
                if (key == "END") end = true;
                else if (v && !keys.count(key)) keys.emplace(key, *v);
            }
            at += Block;
            if (at >= size) break;
        }
        // CFITSIO, looking for the end of such a header, reads on through the
        // data after it and has been seen to allocate what that data claims.
        if (!end) throw QvixError("the header of its HDU " + std::to_string(hdu) + " has no end (no END card)");
        if (hdu > 1) {
            // An extension's required cards, in the order FITS prescribes; CFITSIO
            // reads them by position, and has been seen to go on with a count it
            // never read when one was damaged.
            std::vector<std::string> required{"XTENSION", "BITPIX", "NAXIS"};
            const auto naxis = keys.find("NAXIS");
            const long long axes = naxis == keys.end() ? -1 : naxis->second;
            if (axes >= 0 && axes <= 999)
                for (long long i = 1; i <= axes; ++i) required.push_back("NAXIS" + std::to_string(i));
            required.push_back("PCOUNT");
            required.push_back("GCOUNT");
            if (table) required.push_back("TFIELDS");
            bool inOrder = axes >= 0 && order.size() > required.size();
            for (std::size_t i = 0; inOrder && i < required.size(); ++i)
                inOrder = order[i].first == required[i] && (i == 0 || order[i].second);
            if (!inOrder)
                throw QvixError("the header of its HDU " + std::to_string(hdu) +
                                " is damaged (its required keywords are missing or out of order)");
        }
        const auto get = [&](const std::string& k, long long otherwise) {
            const auto it = keys.find(k);
            return it == keys.end() ? otherwise : it->second;
        };
        if (get("TFIELDS", 0) < 0 || get("TFIELDS", 0) > 999)
            throw QvixError("its table header claims " + std::to_string(get("TFIELDS", 0)) +
                            " columns, more than FITS allows (999)");
        const long long naxis = get("NAXIS", 0);
        if (naxis < 0 || naxis > 999) throw QvixError("its header claims " + std::to_string(naxis) + " axes");
        const long long bitpix = get("BITPIX", 8);
        long long bytes = naxis > 0 ? 1 : 0;
        const long long limit = static_cast<long long>(std::min<std::uint64_t>(size, std::uint64_t(1) << 62));
        for (long long i = 1; i <= naxis; ++i)
            if (!mulWithin(bytes, get("NAXIS" + std::to_string(i), -1), limit, bytes)) tooMany();
        const long long pcount = get("PCOUNT", 0), gcount = get("GCOUNT", 1);
        if (pcount < 0 || pcount > limit || bytes > limit - pcount) tooMany();
        if (naxis > 0 || pcount > 0) {
            long long per = std::abs(bitpix) / 8;
            if (!mulWithin(bytes + pcount, per, limit, bytes) || !mulWithin(bytes, gcount, limit, bytes)) tooMany();
        }
        if (std::uint64_t(bytes) > size - std::min(size, at)) tooMany();
        pos = at + (std::uint64_t(bytes) + Block - 1) / Block * Block;
    }
    return hdu - 1;
}

std::optional<std::string> withRequiredCardsFirst(std::string_view bytes) {
    constexpr std::size_t Card = 80;
    std::vector<std::string_view> cards;
    std::map<std::string_view, std::size_t> index;
    for (std::size_t at = 0;; at += Card) {
        if (at + Card > bytes.size()) return std::nullopt;
        const std::string_view card = bytes.substr(at, Card);
        if (card.substr(0, 8) == "END     ") break;
        index.emplace(card.substr(0, 8), cards.size());
        cards.push_back(card);
    }
    auto find = [&](std::string key) -> std::optional<std::size_t> {
        key.resize(8, ' ');
        const auto it = index.find(key);
        return it == index.end() ? std::nullopt : std::optional(it->second);
    };
    const auto bitpix = find("BITPIX"), naxisCard = find("NAXIS");
    if (cards.empty() || !bitpix || !naxisCard) return std::nullopt;
    const std::string_view value = cards[*naxisCard].substr(10, 20);
    int naxis = 0, digits = 0;
    for (char c : value) {
        if (c == ' ') continue;
        if (c < '0' || c > '9' || ++digits > 3) return std::nullopt;
        naxis = naxis * 10 + (c - '0');
    }
    if (digits == 0) return std::nullopt;
    std::vector<std::size_t> order{0, *bitpix, *naxisCard};
    for (int n = 1; n <= naxis; ++n) {
        const auto axis = find("NAXIS" + std::to_string(n));
        if (!axis) return std::nullopt;
        order.push_back(*axis);
    }
    std::vector<bool> moved(cards.size(), false);
    for (std::size_t i : order) {
        if (moved[i]) return std::nullopt;
        moved[i] = true;
    }
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (!moved[i]) order.push_back(i);
    bool same = true;
    for (std::size_t i = 0; i < order.size(); ++i) same = same && order[i] == i;
    if (same) return std::nullopt;
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i : order) out += cards[i];
    out += bytes.substr(cards.size() * Card);
    return out;
}


}  // namespace qvix::importer
