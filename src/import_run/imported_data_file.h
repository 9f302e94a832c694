#pragma once
// The data file made from what qvix-import wrote.

#include <string>

#include "import_run/import_child.h"

namespace qvix::import_run {

// Reads qvix-import's output back through the data file's reader and, when it
// reads as a data file, replaces C:\QVIX\F.txt with its points, keeping the
// old file as its next backup; the history names the file `name` and the
// spectrum or aperture the request chose. Throws QvixError("<name>: ...")
// otherwise, having written nothing.
void writeImportedDataFile(const ImportRequest& request, const std::string& name, const std::string& output);

}  // namespace qvix::import_run
