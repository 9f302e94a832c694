#pragma once
// A first run's folder C:\QVIX, for a newcomer whose drive C: holds none: the
// chart template the chart is drawn on and a sample spectrum to draw.

#include <string>

namespace qvix {

// The sample spectrum installed with the program, as share/qvix-spectrum/F.txt
// beside the folder `programFolder` the program is in (or inside it, as the
// build leaves it); "" when it is in neither place.
std::string sampleDataFile(const std::string& programFolder);

// Makes the local folder `folder` (and the folders above it): initialBMP.bmp
// in it, a white 800 x 480 picture of 24 bits a pixel, and F.txt, a copy of
// the local file `sample`. Throws QvixError naming the file that could not be
// made. A file already there is left as it is.
void makeFirstRunFolder(const std::string& folder, const std::string& sample);

}  // namespace qvix
