#pragma once
// The choice of one spectrum out of the several a file holds: a modal list
// of the entries `qvix-import --list` gave, the first that holds data
// selected. A file that holds one spectrum is imported without it.

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

#include "import_protocol/spectrum_list.h"

class QLabel;
class QTreeWidget;

namespace qvix::ui {

class SpectrumChoiceDialog : public QDialog {
    Q_OBJECT

public:
    // `fileName` is the name the messages show; `decimalSeparator` the user's,
    // for the wavelength range.
    SpectrumChoiceDialog(const std::string& fileName, std::vector<importer::SpectrumEntry> entries,
                         const std::string& decimalSeparator, QWidget* parent = nullptr);

    // The number (as --spectrum N counts) of the entry selected, or nothing
    // when none is.
    std::optional<int> selectedNumber() const;

    QLabel* prompt() const { return prompt_; }
    QTreeWidget* list() const { return list_; }

private:
    std::vector<importer::SpectrumEntry> entries_;
    QLabel* prompt_;
    QTreeWidget* list_;
};

// Shows the dialog and waits for the user's answer: the number of the
// spectrum chosen, or nothing when the choice was cancelled.
std::optional<int> chooseSpectrum(const std::string& fileName, const std::vector<importer::SpectrumEntry>& entries,
                                  const std::string& decimalSeparator, QWidget* parent = nullptr);

}  // namespace qvix::ui
