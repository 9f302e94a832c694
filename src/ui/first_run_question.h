#pragma once
// The first run's question: when drive C: holds no QVIX folder, whether to
// make one with a blank chart template and a sample spectrum.

namespace qvix::ui {

class QvixApplication;

// Asks only when drive C: holds no QVIX folder; on Yes makes the folder (an
// error in that is reported like any other). Returns whether it was made.
bool offerFirstRunFolder(QvixApplication& app);

}  // namespace qvix::ui
