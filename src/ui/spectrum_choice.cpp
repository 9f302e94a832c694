/*
 * Shows a modal table with one row for each spectrum entry and gives back the number of the entry
 * accepted. The constructor fills the rows in the order of entries_ and nothing sorts them later,
 * so a row's index is also its index in entries_; selectedNumber() depends on that.
 * chooseSpectrum() runs the dialog and reads the selection while the dialog still exists.
 */
#include "ui/spectrum_choice.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "textforms/textforms.h"
#include "ui/application.h"

namespace qvix::ui {

namespace {

// Columns comes last, so its value, 5, is the column count; the header labels must keep this
// order.
enum Column { Number, Where, Object, Points, Range, Columns };

// The length is passed along, so a zero byte does not cut the text short.
QString text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

// An end of the range to 7 significant digits, enough to tell spectra apart
// and short enough to read at a glance, in the program's display form.
std::string rangeEnd(double x, const std::string& decimalSeparator) {
    char buf[32];
    // Six digits after the point make seven in all: 3803.644825753192 prints as 3.803645e+03 and
    // reads back as 3803.645. Should printing fail, x is shown unrounded.
    const auto printed = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 6);
    double rounded = x;
    if (printed.ec == std::errc()) std::from_chars(buf, printed.ptr, rounded);
    return displayForm(rounded, decimalSeparator);
}

}  // namespace

SpectrumChoiceDialog::SpectrumChoiceDialog(const std::string& fileName, std::vector<importer::SpectrumEntry> entries,
                                           const std::string& decimalSeparator, QWidget* parent)
    : QDialog(parent), entries_(std::move(entries)), prompt_(new QLabel(this)), list_(new QTreeWidget(this)) {
    if (auto* app = QvixApplication::current()) setWindowTitle(text(app->title()));
    setModal(true);
    prompt_->setText(text(fileName + " holds " + std::to_string(entries_.size()) +
                          " spectra. Choose the one to import:"));
    // Without this the label could take a file name that contains tags for rich text.
    prompt_->setTextFormat(Qt::PlainText);

    list_->setColumnCount(Columns);
    list_->setHeaderLabels({QStringLiteral("No."), QStringLiteral("Where"), QStringLiteral("Object"),
                            QStringLiteral("Points"), QStringLiteral("Wavelengths")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const importer::SpectrumEntry& e : entries_) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(Number, QString::number(e.number));
        item->setText(Where, text(e.where));
        item->setText(Object, text(e.object));
        item->setText(Points, e.noData ? QString::fromUtf8(importer::NoDataField.data(),
                                                           qsizetype(importer::NoDataField.size()))
                                       : QString::number(qulonglong(e.points)));
        // Lowest to highest, as the import writes it, also of a spectrum
        // stored falling. The list's x values are finite; a spectrum without
        // points has none.
        if (e.points > 0)
            item->setText(Range, text(rangeEnd(std::min(e.firstX, e.lastX), decimalSeparator) + " \u2013 " +
                                      rangeEnd(std::max(e.firstX, e.lastX), decimalSeparator)));
        item->setTextAlignment(Number, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(Points, Qt::AlignRight | Qt::AlignVCenter);
    }
    // Only after the rows are filled, since the widths are measured from their contents.
    for (int c = 0; c < Columns; ++c) list_->resizeColumnToContents(c);
    // Survey files often put empty fibres first: the first entry with data is
    // the one the import takes unasked.
    const auto withData = std::find_if(entries_.begin(), entries_.end(),
                                       [](const importer::SpectrumEntry& e) { return !e.noData; });
    // When no entry has data the first row is taken; an empty list has no such row, hence the null
    // check below.
    const int firstRow = withData == entries_.end() ? 0 : int(withData - entries_.begin());
    if (QTreeWidgetItem* first = list_->topLevelItem(firstRow)) {
        list_->setCurrentItem(first);
        first->setSelected(true);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Activating a row, as by a double click or Enter, answers like OK.
    connect(list_, &QTreeWidget::itemActivated, this, &QDialog::accept);
    // OK needs a choice.
    auto* ok = buttons->button(QDialogButtonBox::Ok);
    connect(list_, &QTreeWidget::itemSelectionChanged, ok,
            [this, ok] { ok->setEnabled(!list_->selectedItems().isEmpty()); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt_);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    int width = list_->frameWidth() * 2 + 24;
    for (int c = 0; c < Columns; ++c) width += list_->columnWidth(c);
    // The height grows by 22 for each entry within its bounds: 5 entries give 250, 2 give 184 and
    // are raised to 200, 20 give 580 and are cut to 480.
    resize(qBound(420, width + 24, 900), qBound(200, 140 + 22 * int(entries_.size()), 480));
    list_->setFocus();
}

// Returns the number the entry itself carries, not its row, and checks the row against entries_
// before using it as an index.
std::optional<int> SpectrumChoiceDialog::selectedNumber() const {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    const int row = list_->indexOfTopLevelItem(selected.front());
    if (row < 0 || std::size_t(row) >= entries_.size()) return std::nullopt;
    return entries_[std::size_t(row)].number;
}

std::optional<int> chooseSpectrum(const std::string& fileName, const std::vector<importer::SpectrumEntry>& entries,
                                  const std::string& decimalSeparator, QWidget* parent) {
    SpectrumChoiceDialog dialog(fileName, entries, decimalSeparator, parent);
    // A cancelled dialog still has a selected row, so the result of exec() must be tested before
    // the selection is read.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedNumber();
}

}  // namespace qvix::ui
