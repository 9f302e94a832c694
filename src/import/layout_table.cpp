// The FITS layouts in the order in which each HDU is offered to them: the
// first whose identify claims an HDU reads it, even when it finds no spectrum
// there. Where two could claim the same HDU, the more particular stands first.

#include "import/layout.h"

namespace qvix::importer {

extern const Layout multispecLayout, wavelengthBesideFluxLayout, imageAxisLayout, pixelAxisLayout,
    wavelengthRowLayout, logLambdaRowsLayout, namedRowsLayout, xFluxErrorRowsLayout, rowsOnAxisLayout,
    tableColumnsLayout, tableOfArraysLayout;
extern const Layout armRowsLayout, chipsLayout;

std::span<const Layout> fitsLayouts() {
    static const Layout table[] = {
        // Before every other image: its rows and axes mean apertures.
        multispecLayout,
        // An arm's rows of flux beside its wavelengths, before the 1-D images:
        // a file of one target has flux images of a single row.
        armRowsLayout,
        // One-dimensional images: a wavelength image beside it before the
        // image's own axis keywords, the pixel number last of all.
        wavelengthBesideFluxLayout,
        imageAxisLayout,
        pixelAxisLayout,
        // 2-D images beside images of their wavelengths, before any rule on
        // an image's own keywords: chips beside a wavelength for every pixel.
        chipsLayout,
        // 2-D images, rows of quantities: a row of wavelengths before COEFF0
        // and COEFF1, those before rows named without a wavelength, an x unit
        // without CRVAL1 before rows that share the header's axis.
        wavelengthRowLayout,
        logLambdaRowsLayout,
        namedRowsLayout,
        xFluxErrorRowsLayout,
        rowsOnAxisLayout,
        // Binary tables.
        tableColumnsLayout,
        tableOfArraysLayout,
    };
    return table;
}

int longAxis(const HduInfo& info) {
    if (info.length == 0) return 0;
    int axis = 1;
    while (info.naxes[std::size_t(axis - 1)] != info.length) ++axis;
    return axis;
}

bool isRowsImage(const HduInfo& info) {
    return info.type == IMAGE_HDU && info.length == 0 && (info.naxis == 2 || (info.naxis == 3 && info.naxes[2] == 1)) &&
           info.naxes[0] >= 2;
}

}  // namespace qvix::importer
