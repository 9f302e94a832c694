#pragma once
// A layout: one way a producer stores spectra in an HDU. Each is a row of the
// ordered table `fitsLayouts()` (layout_table.cpp): `identify` says whether
// an HDU holds it, from the HDU's shape and header alone; `entries` gives the
// spectra it holds there; `read` walks the points of one of them. Each HDU is
// read by the first layout whose `identify` claims it; a file's entries are
// those of all its HDUs in file order.

#include <any>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/fits_file.h"
#include "import/points.h"

namespace qvix::importer {

// One spectrum a layout found.
struct Entry {
    std::string_view layout;    // its name, set by the walk of the table
    int hdu = 1;
    std::string where, object;
    LONGLONG count = 0;         // the points its header claims
    std::string xUnit;          // of its x as read: "Angstrom", "pixel", one taken as it stands
    std::vector<std::string> notes;  // what the layout had to assume or choose
    std::optional<long> aperture;    // a multispec aperture, which --aperture picks
    bool lastResort = false;    // left out when another entry of the file has a real x
    bool noData = false;        // it holds no point to read (all masked, of zero weight)
    // Pieces joined into one spectrum (an instrument's chips): how many points
    // of each `read` passes on in turn. No averaged block takes points of two.
    std::vector<LONGLONG> pieces;
    std::any how;               // the layout's own fields, which only its `read` knows

    void take(XUnit unit) {
        xUnit = std::move(unit.name);
        notes.insert(notes.end(), unit.notes.begin(), unit.notes.end());
    }
};

// What a layout sees of one HDU.
struct Hdu {
    FitsFile& file;
    int number;                 // from 1
    const HduInfo& info;
    const Header& header;
    std::string where;          // "HDU 2 FLUX"
    std::string object;         // its own object name, else the primary header's
    std::optional<int> aperture;  // --aperture: a multispec layout lists that one only
    std::size_t room;           // how many more entries the file may list

    Entry entry(LONGLONG count) const {
        Entry e;
        e.hdu = number;
        e.where = where;
        e.object = object;
        e.count = count;
        return e;
    }
};

struct Layout {
    std::string_view name;      // short and stable: the list line's layout field
    bool (*identify)(const Hdu&);
    std::vector<Entry> (*entries)(const Hdu&);
    // Calls `sink` with each point in the file's order; points the file marks
    // as not measured (masked, of zero weight) are left out, values that are
    // not finite are passed on.
    void (*read)(FitsFile&, const Entry&, const PointSink&);
    bool apertures = false;     // its entries are numbered apertures
};

// The FITS layouts in the order in which they are asked.
std::span<const Layout> fitsLayouts();

// An image of one long axis (the others of length 1), and which axis (from 1).
int longAxis(const HduInfo& info);
// A 2-D image (or 3-D of one plane) whose rows are at least two pixels long.
bool isRowsImage(const HduInfo& info);

}  // namespace qvix::importer
