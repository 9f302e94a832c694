/*
 * Writes imported points three times and checks that the data file holds exactly the text given,
 * and that the last history line ends by naming the source file and any aperture or spectrum
 * chosen.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "import_run/imported_data_file.h"
#include "support/temp_drive.h"
#include "textforms/textforms.h"

namespace qvix::test {
namespace {

class ImportedDataFile : public TempDrive {};

TEST_F(ImportedDataFile, ThePointsReplaceTheDataFileAndTheHistoryNamesTheSpectrumChosen) {
    const std::string points = fixedForm(1000.5) + "   " + fixedForm(1) + "\r\n" + fixedForm(1749.25) + "   " +
                               fixedForm(2) + "\r\n";
    struct Case {
        std::optional<int> aperture, spectrum;
        const char* what;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "import of x.fits"},
        {std::nullopt, 2, "import of x.fits, spectrum 2"},
        {5, std::nullopt, "import of x.fits, aperture 5"},
    };
    // The cases share one drive, so the second and third writes meet the file left by the one
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        import_run::writeImportedDataFile({"/elsewhere/x.fits", c.aperture, c.spectrum}, "x.fits", points);
        EXPECT_EQ(get("QVIX/F.txt"), points);
        std::string journal = get("QVIX/F.txt.history");
        // Stops here on an empty history, since pop_back on an empty string is undefined.
        ASSERT_FALSE(journal.empty());
        journal.pop_back();  // the last line's end
        // With a single line rfind gives npos, and npos + 1 wraps to 0, so the whole text is
        // taken.
        const std::string last = journal.substr(journal.rfind('\n') + 1);
        EXPECT_EQ(last.substr(last.find(" what=")), std::string(" what=") + c.what);
    }
}

}  // namespace
}  // namespace qvix::test
