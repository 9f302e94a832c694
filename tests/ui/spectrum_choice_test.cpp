/*
 * Checks the dialog that lists a file's spectra and gives back the number of the one chosen. Most
 * tests build the dialog directly and read its rows, selection and buttons; one goes through
 * chooseSpectrum, with a ChoiceAnswer set up beforehand to act on the dialog. Results are the
 * entries' own numbers, which start at 1 here, while rows are counted from 0.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <utility>

#include "choice_answer.h"
#include "ui/spectrum_choice.h"

namespace qvix::test {
namespace {

using importer::SpectrumEntry;
using ui::SpectrumChoiceDialog;

// Between them these entries have a range stored falling, zero limits with no points, a negative
// limit and values with more digits than the list shows.
const std::vector<SpectrumEntry> Segments{
    {1, "SCI row 1 SEGMENT FUVA", "NGC 4151", 16384, 1138.5, 1291.25, "", "", false},
    {2, "SCI row 2 SEGMENT FUVB", "NGC 4151", 16384, 1138, 985.125, "", "", false},  // stored falling
    {3, "HDU 3", "", 0, 0, 0, "", "", false},
    {4, "HDU 1, row 1 Average Spectrum", "", 8191, 4836394400, -247.97050528800003, "", "", false},
    {5, "HDU 2 SCI, row 1, SEGMENT FUVA", "GJ-436", 16384, 1278.1834971599833, 1441.4593735273643, "", "", false},
};

// Gathers the text of each column so that a whole row compares as one vector. Row r must exist, so
// check the item count first.
std::vector<QString> row(const QTreeWidget& list, int r) {
    std::vector<QString> texts;
    for (int c = 0; c < list.columnCount(); ++c) texts.push_back(list.topLevelItem(r)->text(c));
    return texts;
}

QPushButton* button(SpectrumChoiceDialog& d, QDialogButtonBox::StandardButton which) {
    return ChoiceAnswer::button(d, which);
}

TEST(SpectrumChoice, EachEntryShowsWhereWhatHowManyAndTheRangeTheFirstSelected) {
    SpectrumChoiceDialog dialog("ld9m10ujq_x1d.fits", Segments, ",");
    EXPECT_EQ(dialog.prompt()->text(), "ld9m10ujq_x1d.fits holds 5 spectra. Choose the one to import:");
    const QTreeWidget& list = *dialog.list();
    ASSERT_EQ(list.topLevelItemCount(), 5);
    EXPECT_EQ(row(list, 0), (std::vector<QString>{"1", "SCI row 1 SEGMENT FUVA", "NGC 4151", "16384",
                                                  QString::fromUtf8("1138,5 \u2013 1291,25")}));
    EXPECT_EQ(row(list, 1)[4], QString::fromUtf8("985,125 \u2013 1138"));
    // Zero points with the flag unset print as 0, and two zero limits leave the range empty.
    EXPECT_EQ(row(list, 2), (std::vector<QString>{"3", "HDU 3", "", "0", ""}));
    // Seven significant digits.
    EXPECT_EQ(row(list, 3)[4], QString::fromUtf8("-247,9705 \u2013 4836394000"));
    // 1278.1834971599833 keeps four digits before the separator and three after it.
    EXPECT_EQ(row(list, 4)[4], QString::fromUtf8("1278,183 \u2013 1441,459"));
    ASSERT_EQ(list.selectedItems().size(), 1);
    EXPECT_EQ(list.selectedItems().front(), list.topLevelItem(0));
    EXPECT_EQ(dialog.selectedNumber(), 1);
    dialog.list()->setCurrentItem(list.topLevelItem(2));
    EXPECT_EQ(dialog.selectedNumber(), 3);
}

// Entries that hold no data say so in their Points column and are passed over
// by the first selection, unless no entry holds data.
TEST(SpectrumChoice, EntriesWithoutDataAreShownButNotSelectedFirst) {
    std::vector<SpectrumEntry> fibres{
        {1, "HDU 2, row 1", "sky", 0, 3600, 9800, "", "", true},
        {2, "HDU 2, row 2", "sky", 0, 3600, 9800, "", "", true},
        {3, "HDU 2, row 3", "QSO", 4000, 3600, 9800, "", "", false},
    };
    {
        SpectrumChoiceDialog dialog("coadd.fits", fibres, ".");
        EXPECT_EQ(row(*dialog.list(), 0), (std::vector<QString>{"1", "HDU 2, row 1", "sky", "no data", ""}));
        EXPECT_EQ(row(*dialog.list(), 2)[3], "4000");
        EXPECT_EQ(dialog.selectedNumber(), 3);
    }
    // Drops the one entry with data, so the selection falls back to the first row.
    fibres.pop_back();
    SpectrumChoiceDialog dialog("coadd.fits", fibres, ".");
    EXPECT_EQ(dialog.selectedNumber(), 1);
}

TEST(SpectrumChoice, OkGivesTheEntrySelectedCancelAndCloseGiveNothing) {
    const std::pair<ChoiceAnswer::Act, std::optional<int>> cases[] = {
        {ChoiceAnswer::ok(), 1},
        {ChoiceAnswer::ok(1), 2},
        {[](SpectrumChoiceDialog& d) {
             // Selects the third entry first, so that a Cancel which returned the selection would
             // give 3 and fail.
             d.list()->setCurrentItem(d.list()->topLevelItem(2));
             button(d, QDialogButtonBox::Cancel)->click();
         },
         std::nullopt},
        {[](SpectrumChoiceDialog& d) { d.close(); }, std::nullopt},
    };
    for (const auto& [act, chosen] : cases) {
        // Has to exist before the call, which returns only once the dialog is finished.
        const ChoiceAnswer answer(act);
        EXPECT_EQ(ui::chooseSpectrum("a.fits", Segments, "."), chosen);
        // Tells a real cancel from a call that gave nothing without the act being run.
        EXPECT_TRUE(answer.answered());
    }
}

// No entry selected: OK cannot be pressed.
TEST(SpectrumChoice, WithoutASelectionThereIsNothingToAccept) {
    SpectrumChoiceDialog dialog("a.fits", Segments, ".");
    // Qt keeps the current item when the selection is cleared, so selectedNumber must go by the
    // selection.
    dialog.list()->clearSelection();
    EXPECT_FALSE(button(dialog, QDialogButtonBox::Ok)->isEnabled());
    EXPECT_EQ(dialog.selectedNumber(), std::nullopt);
}

}  // namespace
}  // namespace qvix::test
