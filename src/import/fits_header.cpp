/*
 * Collects a header's cards by keyword and derives from them the x values and units of a spectrum.
 * Cards go in through Header::add, which keeps each value as raw text; str and num interpret that
 * text only when asked, so a malformed number throws at its lookup and not while loading.
 * axisRule, coeffRule and dataUnit build on those lookups, so the cards they need must be added
 * first. XRule::at then turns a pixel number into x.
 */
#include "import/fits_header.h"

#include <array>
#include <charconv>
#include <cmath>

#include "base/errors.h"
#include "import/multispec.h"
#include "import/units.h"

namespace qvix::importer {
namespace {

// IRAF splits its long WCS strings into cards of this many characters; FITS
// drops trailing blanks of a card's string, which may be a separator here.
constexpr std::size_t WatPiece = 68;

// Names of the x axis that are not wavelengths.
constexpr std::array<const char*, 9> NotWavelength{"FREQ", "ENER", "WAVN", "VRAD", "VOPT", "ZOPT", "VELO", "BETA", "FELO"};

}  // namespace

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

std::string trimmed(std::string_view s) {
    const std::size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    const std::size_t b = s.find_last_not_of(' ');
    return std::string(s.substr(a, b - a + 1));
}

void Header::add(std::string_view card) {
    const std::size_t start = card.find_first_not_of(' ');
    if (start == std::string_view::npos) return;
    std::size_t end = start;
    while (end < card.size() && card[end] != '=' && card[end] != ' ') ++end;
    const std::string key(card.substr(start, end - start));
    std::size_t eq = end;
    while (eq < card.size() && card[eq] == ' ') ++eq;
    // A keyword counts only when '=' is the next thing after it bar blanks, so "COMMENT a = b" is
    // dropped.
    if (eq >= card.size() || card[eq] != '=' || key.empty()) return;  // COMMENT, HISTORY, blank
    std::string value = trimmed(card.substr(eq + 1));
    // Indented WAT2_ cards skip the joining but are still stored in values_ below.
    if (key.size() == 8 && key.starts_with("WAT2_") && start == 0) {
        int n = 0;
        bool digits = true;
        for (char d : key.substr(5)) {
            if (d < '0' || d > '9') digits = false;
            n = n * 10 + (d - '0');
        }
        if (digits) {
            std::string text = cardString(card);
            if (text.size() < WatPiece) text.resize(WatPiece, ' ');
            watPieces_.emplace(n, std::move(text));
            // Rebuilt on every card, so arrival order does not matter: after 001 and 003 it holds
            // only the first piece, and once 002 arrives all three.
            wat2_.clear();
            int next = 1;
            for (const auto& [k, t] : watPieces_) {
                if (k != next) break;  // the strings are numbered from 001 without gaps
                wat2_ += t;
                ++next;
            }
        }
    }
    // emplace leaves an existing entry alone, which is what makes the first card win.
    values_.emplace(key, std::move(value));
}

std::optional<std::string> Header::str(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    const std::string& v = it->second;
    // Only an unquoted value is cut at '/', where its comment starts; a quoted one may contain a
    // slash, so it goes whole to quotedString.
    if (v.empty() || v[0] != '\'') return trimmed(v.substr(0, v.find('/')));
    std::string out = quotedString(v);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// A missing keyword and an empty value both give nullopt. "+1.5D3 / step" becomes "1.5E3" and
// returns 1500, since from_chars accepts neither a leading plus nor Fortran's D exponent.
std::optional<double> Header::num(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    std::string t = trimmed(std::string_view(it->second).substr(0, it->second.find('/')));
    if (t.empty()) return std::nullopt;  // an undefined value
    if (t[0] == '+') t.erase(0, 1);
    for (char& c : t)
        if (c == 'D' || c == 'd') c = 'E';
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The end check rejects trailing text such as "12 km"; the finite check is needed because
    // from_chars parses "inf" and "nan".
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v))
        throw QvixError("its keyword " + key + " is not a number");
    return v;
}

std::string Header::objectName() const {
    for (const char* key : {"OBJECT", "OBJNAME", "TARGNAME", "TARGET"})
        if (const auto o = str(key); o && !o->empty()) return *o;
    return {};
}

XUnit statedUnit(const std::string& unit, const std::string& axis) {
    XUnit u;
    const std::string name = trimmed(unit);
    if (name.empty()) return u;
    if (const auto a = angstromsPerUnit(name)) {
        u.scale = *a;
        // The name stays "Angstrom" here, because multiplying by the scale already yields that
        // unit.
        if (*a != 1) u.notes.push_back("wavelengths converted from " + name + " to Angstrom");
        return u;
    }
    u.name = name;
    u.notes.push_back("the x axis is " + axis + " in " + name + ", taken as it stands");
    return u;
}

XUnit asItStands(const std::string& axis, const std::string& unit) {
    XUnit u;
    u.name = unit;
    u.notes.push_back("the x axis is " + axis + (unit.empty() ? " (no unit given)" : " in " + unit) +
                      ", taken as it stands");
    return u;
}

std::string watUnits(const Header& h) {
    const std::string wat = h.str("WAT1_001").value_or("");
    const std::size_t at = wat.find("units=");
    if (at == std::string::npos) return {};
    // Skips the 6 characters of "units=" and stops at the next blank: "label=Wavelength
    // units=angstroms" gives "angstroms".
    const std::size_t end = wat.find(' ', at + 6);
    return wat.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
}

XUnit dataUnit(const Header& h) {
    std::string unit = h.str("XUNITS").value_or("");
    if (unit.empty()) unit = h.str("CUNIT1").value_or("");
    if (unit.empty()) unit = watUnits(h);
    return statedUnit(unit, "XUNITS");
}

// With w0 4000, p0 1 and step 2, Linear puts pixel 3 at 4004. For Log10 the scale applies after
// the power, as w0 and step are logarithms. Ln divides by w0, which must not be 0; axisRule
// refuses such a header.
double XRule::at(double p) const {
    const double w = step * (p - p0);
    switch (kind) {
    case Pixel: return p;
    case Linear: return (w0 + w) * scale;
    case Log10: return std::pow(10.0, w0 + w) * scale;
    case Ln: return w0 * std::exp(w / w0) * scale;
    }
    return p;
}

std::optional<XRule> axisRule(const Header& h, int axis, XUnit& unit) {
    const std::string n = std::to_string(axis);
    const auto crval = h.num("CRVAL" + n), crpix = h.num("CRPIX" + n);
    const auto cdelt = h.num("CDELT" + n), cd = h.num("CD" + n + "_" + n);
    const auto pc = h.num("PC" + n + "_" + n);
    // CRPIX or PC alone is no dispersion; `unit` is then left untouched.
    if (!crval && !cdelt && !cd) return std::nullopt;
    XRule r;
    r.w0 = crval.value_or(0);
    r.p0 = crpix.value_or(1);
    // CD wins over PC times CDELT, and that over CDELT alone; PC 2 with CDELT 0.5 gives a step of
    // 1.
    r.step = cd ? *cd : pc ? *pc * cdelt.value_or(1) : cdelt.value_or(1);
    const std::string ctype = upper(h.str("CTYPE" + n).value_or(""));
    const auto dcflag = h.num("DC-FLAG");
    r.kind = XRule::Linear;
    // DC-FLAG 1 takes precedence over a "-LOG" axis type.
    if (dcflag && *dcflag == 1) r.kind = XRule::Log10;
    else if (ctype.size() > 4 && ctype.ends_with("-LOG")) r.kind = XRule::Ln;
    if (r.kind == XRule::Ln && r.w0 == 0) throw QvixError("its logarithmic axis has CRVAL" + n + " = 0");
    for (const char* t : NotWavelength)
        if (ctype.starts_with(t)) {
            // Returns with scale still 1, so a frequency or velocity is never multiplied by a
            // wavelength factor.
            unit = asItStands(ctype, h.str("CUNIT" + n).value_or(""));
            return r;
        }
    std::string stated = h.str("CUNIT" + n).value_or("");
    if (stated.empty()) stated = watUnits(h);
    if (stated.empty()) stated = h.str("XUNITS").value_or("");
    unit = statedUnit(stated, ctype.empty() ? "axis " + n : ctype);
    r.scale = unit.scale;
    return r;
}

std::optional<XRule> coeffRule(const Header& h) {
    const auto coeff0 = h.num("COEFF0"), coeff1 = h.num("COEFF1");
    // Both are required; one alone gives no rule.
    if (!coeff0 || !coeff1) return std::nullopt;
    return XRule{XRule::Log10, *coeff0, 1, *coeff1, 1};
}

}  // namespace qvix::importer
