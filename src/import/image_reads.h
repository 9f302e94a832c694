#pragma once
// What the image layouts share: pixels on an axis rule, pixels beside pixels
// of wavelengths, and the names of an image's rows.

#include <string>
#include <vector>

#include "import/layout.h"

namespace qvix::importer {

// The flux from pixel `first` of the image on, its x by `x`.
struct OnAxis {
    LONGLONG first = 1;
    XRule x;
};
void readOnAxis(FitsFile& file, const Entry& e, const PointSink& sink);
// An entry of `count` pixels from `first` on, x by `x`.
Entry onAxis(const Hdu& h, LONGLONG count, LONGLONG first, XRule x);

// The flux from pixel `first` on, its x the pixels of HDU `xhdu` from
// `xfirst` on, times `xscale`.
struct Beside {
    int xhdu = 1;
    LONGLONG xfirst = 1, first = 1;
    double xscale = 1;
};
void readBeside(FitsFile& file, const Entry& e, const PointSink& sink);
// An entry of a 2-D image's row `flux` (from 0), its x the pixels of row
// `wave` in `unit`.
Entry besideInRows(const Hdu& h, LONGLONG wave, LONGLONG flux, XUnit unit);

// The name of each row of a 2-D image, from EXTEN0 or BANDIDn, in upper case.
std::vector<std::string> rowNames(const Hdu& h);

}  // namespace qvix::importer
