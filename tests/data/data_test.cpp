#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/spectrum.h"
#include "textforms/textforms.h"
#include "base/errors.h"
#include "support/temp_drive.h"
#include "support/shared_testdata.h"

namespace qvix {
namespace {

using test::errorOf;

struct Point {
    double wave, inten;
    std::string text;
};

// The bytes given `most` at a time, as a file or a pipe may give them.
ReadPiece piecesOf(std::string_view bytes, std::size_t most) {
    auto at = std::make_shared<std::size_t>(0);
    return [bytes, most, at](char* into, std::size_t size) {
        const std::size_t n = std::min({size, most, bytes.size() - *at});
        std::memcpy(into, bytes.data() + *at, n);
        *at += n;
        return n;
    };
}

void copyStore(SpectrumStore& to, const SpectrumStore& from) {
    to.Wave = from.Wave;
    to.Inten = from.Inten;
    to.InitialInten = from.InitialInten;
    to.LineCount = from.LineCount;
    to.loadComplete = from.loadComplete;
    to.allocateLineStore();
    std::memcpy(to.LineStore(), from.LineStore(), std::size_t(MaxPoints) * RecordSize);
}

// Stores for the second reading of every parse, kept for the whole run: a
// fresh one each time would cost more than the reading.
SpectrumStore& spareStore(int which) {
    static std::unique_ptr<SpectrumStore> spares[2] = {std::make_unique<SpectrumStore>(),
                                                       std::make_unique<SpectrumStore>()};
    return *spares[which];
}

// A store on the heap (it is large) and the range ends a load resets.
class Store {
public:
    Store() : s(std::make_unique<SpectrumStore>()) { s->allocateLineStore(); }

    // Reads the bytes held whole, and checks that reading them in pieces of
    // awkward sizes (one byte, odd, a token's 64, a record's 80 and one more,
    // the reader's own) leaves everything exactly as that did.
    std::string parse(std::string_view bytes, CaptureInitial capture = CaptureInitial::No) {
        SpectrumStore& before = spareStore(0);
        copyStore(before, *s);
        const std::int32_t b1Before = b1, b2Before = b2;
        const std::string whole = test::errorOf([&] { parseDataFile(bytes, *s, b1, b2, capture); });
        for (std::size_t most : {1, 7, 64, 81, 1 << 20}) {
            SCOPED_TRACE("in pieces of " + std::to_string(most));
            SpectrumStore& p = spareStore(1);
            copyStore(p, before);
            std::int32_t pb1 = b1Before, pb2 = b2Before;
            EXPECT_EQ(test::errorOf([&] { parseDataPieces(piecesOf(bytes, most), p, pb1, pb2, capture); }), whole);
            EXPECT_EQ(p.LineCount, s->LineCount);
            EXPECT_EQ(p.loadComplete, s->loadComplete);
            EXPECT_EQ(pb1, b1);
            EXPECT_EQ(pb2, b2);
            EXPECT_EQ(std::memcmp(p.Wave.data(), s->Wave.data(), sizeof s->Wave), 0);
            EXPECT_EQ(std::memcmp(p.Inten.data(), s->Inten.data(), sizeof s->Inten), 0);
            EXPECT_EQ(std::memcmp(p.InitialInten.data(), s->InitialInten.data(), sizeof s->InitialInten), 0);
            // Past the points, the records are the old ones only after a failed load.
            const std::int32_t records = s->loadComplete ? s->LineCount : MaxPoints;
            for (std::int32_t i = 1; i <= records; ++i) {
                if (p.record(i) != s->record(i)) {
                    ADD_FAILURE() << "record " << i << " differs";
                    break;
                }
            }
        }
        return whole;
    }
    std::vector<Point> points() const {
        std::vector<Point> v;
        for (std::int32_t i = 1; i <= s->LineCount; ++i)
            v.push_back({s->Wave[i], s->Inten[i], std::string(s->record(i))});
        return v;
    }
    std::unique_ptr<SpectrumStore> s;
    std::int32_t b1 = -7, b2 = -7;
};

void expectPoints(const Store& st, const std::vector<Point>& want) {
    auto got = st.points();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i + 1));
        EXPECT_EQ(got[i].wave, want[i].wave);
        EXPECT_EQ(got[i].inten, want[i].inten);
        EXPECT_EQ(got[i].text, want[i].text);
    }
}

std::string readShared(const std::string& name) {
    std::ifstream in(std::string(QVIX_TESTDATA) + "/spectra/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    EXPECT_FALSE(s.str().empty()) << name;
    return s.str();
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    std::string out;
    out.reserve(s.size() * 2);
    std::size_t pos = 0, hit;
    while ((hit = s.find(from, pos)) != std::string::npos) {
        out.append(s, pos, hit - pos).append(to);
        pos = hit + from.size();
    }
    return out.append(s, pos);
}

// ---- Line ends and file end ----

struct LayoutCase {
    const char* name;
    std::string bytes;
    std::vector<Point> want;
};

TEST(DataFileLayout, PointsAndRecordsFollowTheLines) {
    const std::vector<LayoutCase> cases = {
        {"CR LF", "1 2\r\n3 4\r\n", {{1, 2, "1 2"}, {3, 4, "3 4"}}},
        {"lone CR", "1 2\r3 4\r", {{1, 2, "1 2"}, {3, 4, "3 4"}}},
        {"lone LF", "1 2\n3 4\n", {{1, 2, "1 2"}, {3, 4, "3 4"}}},
        {"mixed", "1 2\n3 4\r5 6\r\n7 8", {{1, 2, "1 2"}, {3, 4, "3 4"}, {5, 6, "5 6"}, {7, 8, "7 8"}}},
        {"LF CR is two line ends", "1 2\n\r3 4\n", {{1, 2, "1 2"}, {3, 4, "3 4"}}},
        {"empty line between", "1 2\r\n\r\n3 4\r\n", {{1, 2, "1 2"}, {3, 4, "3 4"}}},
        {"blank lines between", "1 2\n \t\n\n  3 4\n", {{1, 2, "1 2"}, {3, 4, "  3 4"}}},
        {"blank lines longer than a word", "1 2\r\n      \t  \r\n\r\n" + std::string(9, '\0') + "\r   \t 3 4\r\n",
         {{1, 2, "1 2"}, {3, 4, "   \t 3 4"}}},
        {"trailing empty lines", "1 2\r\n\r\n\r\n", {{1, 2, "1 2"}}},
        {"trailing blanks", "1 2\r\n  \t ", {{1, 2, "1 2"}}},
        {"trailing control chars", std::string("1 2\n\0\x01\x1f ", 8), {{1, 2, "1 2"}}},
        {"single number at end", "1 2\r\n5\r\n", {{1, 2, "1 2"}, {5, 0, "5"}}},
        {"single number, no line end", "1 2\r\n5", {{1, 2, "1 2"}, {5, 0, "5"}}},
        {"single number, blanks after", "5 \r\n \r\n", {{5, 0, "5 "}}},
        {"single-number line borrows from the next",
         "1\r\n2 3 junk\r\n4 5\r\n",
         {{1, 2, "1"}, {4, 5, "4 5"}}},
        {"text after the second number", "1 2\tcomment 99\r\n3 4 x\r\n",
         {{1, 2, "1 2\tcomment 99"}, {3, 4, "3 4 x"}}},
        {"numbers indented with tabs", "\t1\t2\r\n", {{1, 2, "\t1\t2"}}},
        {"mantissas without digits", "e5 -E0\r\n", {{0, 0, "e5 -E0"}}},
        {"numbers 90 blanks into the line",
         std::string(50, '\0') + std::string(40, ' ') + "123.25\t4567.5\r\n1 2\r\n",
         {{123.25, 4567.5, std::string(50, '\0') + std::string(30, ' ')}, {1, 2, "1 2"}}},
        {"intensity on the next line", "1234.5\r\n678.25 junk\r\n9 8\r\n", {{1234.5, 678.25, "1234.5"}, {9, 8, "9 8"}}},
        {"Ctrl-Z ends the file", "1 2\r\n3 4\x1a" "5 6\r\n", {{1, 2, "1 2"}, {3, 4, "3 4"}}},
        {"Ctrl-Z after a wavelength", "1 2\r\n3 \x1a 9", {{1, 2, "1 2"}, {3, 0, "3 "}}},
        {"Ctrl-Z at a line start", "1 2\r\n\x1a" "3 4\r\n", {{1, 2, "1 2"}}},
        {"Ctrl-Z ends a token", "1 2\x1a" "5", {{1, 2, "1 2"}}},
        {"8-bit text kept", "1 2 \xe9\xff\x80\r\n", {{1, 2, "1 2 \xe9\xff\x80"}}},
        {"empty file", "", {}},
        {"only line ends", "\r\n\r\n", {}},
        {"only Ctrl-Z", "\x1a" "1 2", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Store st;
        EXPECT_EQ(st.parse(c.bytes), "(no error)");
        expectPoints(st, c.want);
        EXPECT_TRUE(st.s->loadComplete);
        EXPECT_EQ(st.b1, 1);
        EXPECT_EQ(st.b2, st.s->LineCount);
    }
}

TEST(DataFileLayout, LongLineIsReadWholeAndStoredCutTo80) {
    std::string line = "12.5 7.25" + std::string(75, ' ') + "ABCDEFGH";  // 92 characters
    Store st;
    EXPECT_EQ(st.parse(line + "\r\n3 4\r\n"), "(no error)");
    expectPoints(st, {{12.5, 7.25, line.substr(0, 80)}, {3, 4, "3 4"}});
    EXPECT_EQ(st.s->record(1).size(), 80u);
}

TEST(DataFileLayout, RecordsOfEveryLengthUpToTheCut) {
    std::string bytes;
    std::vector<Point> want;
    for (std::size_t n = 3; n <= 84; ++n) {
        std::string line = "1 2 ";
        for (std::size_t k = line.size(); k < n; ++k) line += char('a' + k % 26);
        line.resize(n);
        bytes += line + (n % 2 ? "\r\n" : "\n");
        want.push_back({1, 2, line.substr(0, 80)});
    }
    // A point whose intensity is on the next line keeps the text of its first.
    bytes += "7\r\n8 " + std::string(90, 'z') + "\r\n";
    want.push_back({7, 8, "7"});
    Store st;
    st.s->setRecord(1, std::string(80, '#'));  // an older, longer record
    EXPECT_EQ(st.parse(bytes), "(no error)");
    expectPoints(st, want);
}

TEST(DataFileLayout, TokenIsCutAfter64Characters) {
    // A run of 66 digits: the first 64 are the wavelength, the last two the intensity.
    std::string run = std::string(64, '0') + "42";
    Store st;
    EXPECT_EQ(st.parse(run + " 9\r\n3 4\r\n"), "(no error)");
    ASSERT_EQ(st.s->LineCount, 2);
    EXPECT_EQ(st.s->Wave[1], 0.0);
    EXPECT_EQ(st.s->Inten[1], 42.0);
    EXPECT_EQ(st.s->Wave[2], 3.0);

    // An intensity cut the same way leaves its rest to the skipped line tail.
    Store st2;
    EXPECT_EQ(st2.parse("1 " + std::string(63, '0') + "7" + "99999\r\n3 4\r\n"), "(no error)");
    ASSERT_EQ(st2.s->LineCount, 2);
    EXPECT_EQ(st2.s->Inten[1], 7.0);
    EXPECT_EQ(st2.s->Wave[2], 3.0);

    // The same far into a line, where the line's start is long gone by.
    Store st3;
    EXPECT_EQ(st3.parse(std::string(100, ' ') + run + " 9\r\n3 4\r\n"), "(no error)");
    expectPoints(st3, {{0, 42, std::string(80, ' ')}, {3, 4, "3 4"}});
}

TEST(DataFileLayout, TokenEndsAtTheFirstCodeUpTo32Wherever) {
    // Tokens of every length up to two words, each ended by one code of 0..32;
    // bytes from 128 up belong to a token.
    const std::string digits = "12345678901234567";
    for (char code : {'\0', '\x01', '\t', '\x1f', ' '}) {
        for (std::size_t k = 1; k <= digits.size(); ++k) {
            const std::string line = digits.substr(0, k) + code + "2" + code + "\xa0";
            SCOPED_TRACE(std::to_string(k) + " digits, code " + std::to_string(int(code)));
            Store st;
            EXPECT_EQ(st.parse(line + "\r\n3 4"), "(no error)");
            expectPoints(st, {{std::stod(digits.substr(0, k)), 2, line}, {3, 4, "3 4"}});
        }
    }
    Store high;
    EXPECT_EQ(high.parse("1 2\r\n12345\x80" "7 4\r\n"), "Invalid numeric input");
    EXPECT_EQ(high.s->LineCount, 1);
}

TEST(DataFileLayout, OwnPointFormReadsBackExactly) {
    Store st;
    EXPECT_EQ(st.parse(" 4.84437468858993E+0003    1.00000000000000E+0002\r\n"
                       "-5.00000000000000E-0001    1.00000000000000E-0007\r\n"),
              "(no error)");
    expectPoints(st, {{4.84437468858993E+0003, 100.0, " 4.84437468858993E+0003    1.00000000000000E+0002"},
                      {-0.5, 1e-7, "-5.00000000000000E-0001    1.00000000000000E-0007"}});
}

// Lines in the program's own point form are read by position; the same file
// with LF line ends instead of CR LF goes the token reader's way. Both must
// come to the same points, records and verdict, for well-formed lines and for
// lines with one character changed anywhere.
TEST(DataFileLayout, OwnPointLinesReadLikeAnyOtherLine) {
    std::mt19937_64 rng(17);
    auto number = [&]() {
        switch (rng() % 6) {
        case 0: return 0.0;
        case 1: return -0.0;
        case 2: return std::ldexp(double(rng() % 1000000), int(rng() % 200) - 100);  // far exponents too
        default: return (double(rng() % 2000000) - 1000000.0) / double(1 + rng() % 1000);
        }
    };
    Store a, b;  // each load resets what the last one left
    const std::string changes = " \tx5.E-+\r\n";
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::string crlf;
        const int lines = 1 + int(rng() % 6);
        for (int l = 0; l < lines; ++l) {
            appendFixedForm(crlf, number());
            crlf += "   ";
            appendFixedForm(crlf, number());
            crlf += "\r\n";
        }
        if (round % 3 == 1) crlf[rng() % crlf.size()] = changes[rng() % changes.size()];
        if (round % 5 == 2) crlf.resize(crlf.size() - 2);  // the last line without its end
        if (round % 7 == 3) crlf.insert(rng() % crlf.size(), 1, changes[rng() % changes.size()]);
        // Only CR LF pairs become LF; a CR or LF on its own stays, and ends a line either way.
        const std::string lf = replaceAll(crlf, "\r\n", "\n");
        const std::string errA = a.parse(crlf, CaptureInitial::Yes), errB = b.parse(lf, CaptureInitial::Yes);
        ASSERT_EQ(errA, errB) << crlf;
        const auto pa = a.points(), pb = b.points();
        ASSERT_EQ(pa.size(), pb.size()) << crlf;
        for (std::size_t i = 0; i < pa.size(); ++i) {
            EXPECT_EQ(std::signbit(pa[i].wave), std::signbit(pb[i].wave)) << crlf;
            EXPECT_EQ(pa[i].wave, pb[i].wave) << crlf;
            EXPECT_EQ(pa[i].inten, pb[i].inten) << crlf;
            EXPECT_EQ(pa[i].text, pb[i].text) << crlf;
            EXPECT_EQ(a.s->InitialInten[i + 1], b.s->InitialInten[i + 1]) << crlf;
        }
    }
}

// ---- Failures ----

TEST(DataFileErrors, BadTokenFailsAtItsLineKeepingWhatWasRead) {
    struct Case {
        const char* token;
    } cases[] = {{"700,5"}, {"2.5abc"}, {"1e"}, {"0x10"}, {"1.2.3"}, {"#"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        // Bad intensity on line 3.
        Store st;
        st.s->InitialInten[3] = -1;
        EXPECT_EQ(st.parse(std::string("1 2\r\n3 4\r\n5 ") + c.token + "\r\n7 8\r\n", CaptureInitial::Yes),
                  "Invalid numeric input");
        EXPECT_EQ(st.s->LineCount, 2);
        EXPECT_EQ(st.s->Wave[3], 5.0);
        EXPECT_EQ(st.s->InitialInten[2], 4.0);
        EXPECT_EQ(st.s->InitialInten[3], -1.0);
        EXPECT_FALSE(st.s->loadComplete);
        EXPECT_EQ(st.b1, -7);  // the range is reset only after the number pass
        EXPECT_EQ(st.b2, -7);

        // Bad wavelength on line 2.
        Store st2;
        EXPECT_EQ(st2.parse(std::string("1 2\r\n") + c.token + " 4\r\n"), "Invalid numeric input");
        EXPECT_EQ(st2.s->LineCount, 1);
        EXPECT_EQ(st2.s->Wave[1], 1.0);
        EXPECT_FALSE(st2.s->loadComplete);
    }
}

TEST(DataFileErrors, OverflowRaisesAtOnce) {
    Store st;
    EXPECT_EQ(st.parse("1 2\r\n1e400 x\r\n"), "Floating point overflow");
    EXPECT_EQ(st.s->LineCount, 1);
    EXPECT_FALSE(st.s->loadComplete);
    EXPECT_EQ(st.b2, -7);
    Store st2;
    EXPECT_EQ(st2.parse("1 -1e309\r\n"), "Floating point overflow");
    EXPECT_EQ(st2.s->LineCount, 0);
}

std::string numberedLines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += std::to_string(i) + " " + std::to_string(2 * i) + "\r\n";
    return s;
}

TEST(DataFileErrors, MoreThan10000PointsFailsWithTheFirst10000Kept) {
    Store st;
    EXPECT_EQ(st.parse(numberedLines(10000) + "\r\n \r\n"), "(no error)");
    EXPECT_EQ(st.s->LineCount, 10000);
    EXPECT_EQ(st.b2, 10000);
    EXPECT_EQ(st.s->record(10000), "10000 20000");
    EXPECT_TRUE(st.s->loadComplete);

    Store over;
    over.s->setRecord(1, "old");
    EXPECT_EQ(over.parse(numberedLines(10001)), "Data file has more than 10000 points");
    EXPECT_EQ(over.s->LineCount, 10000);
    EXPECT_EQ(over.s->Wave[10000], 10000.0);
    EXPECT_EQ(over.s->Inten[10000], 20000.0);
    EXPECT_FALSE(over.s->loadComplete);
    EXPECT_EQ(over.b2, -7);
    EXPECT_EQ(over.s->record(1), "old");  // the text pass never ran

    // A lone wavelength past the bound is a point too.
    Store lone;
    EXPECT_EQ(lone.parse(numberedLines(10000) + "5"), "Data file has more than 10000 points");
}

TEST(DataFileErrors, LoadCompleteIsResetByEachLoad) {
    Store st;
    EXPECT_EQ(st.parse("1 2\r\n"), "(no error)");
    EXPECT_TRUE(st.s->loadComplete);
    EXPECT_EQ(st.parse("1 x\r\n"), "Invalid numeric input");
    EXPECT_FALSE(st.s->loadComplete);
    EXPECT_EQ(st.s->LineCount, 0);
    EXPECT_EQ(st.parse(""), "(no error)");
    EXPECT_TRUE(st.s->loadComplete);
}

TEST(DataFileErrors, ReadErrorInAPieceFailsKeepingWhatWasRead) {
    Store st;
    st.s->setRecord(1, "old");
    const std::string first = numberedLines(50);
    bool given = false;
    const ReadPiece failing = [&](char* into, std::size_t size) -> std::size_t {
        if (given) throw QvixError("I/O error 32");
        given = true;
        EXPECT_GE(size, first.size());
        std::memcpy(into, first.data(), first.size());
        return first.size();
    };
    EXPECT_EQ(errorOf([&] { parseDataPieces(failing, *st.s, st.b1, st.b2, CaptureInitial::No); }), "I/O error 32");
    // The reader looks a line's length ahead, so the last few lines wait for the next piece.
    EXPECT_GT(st.s->LineCount, 30);
    EXPECT_LT(st.s->LineCount, 50);
    EXPECT_EQ(st.s->Wave[st.s->LineCount], double(st.s->LineCount));
    EXPECT_FALSE(st.s->loadComplete);
    EXPECT_EQ(st.b2, -7);
    EXPECT_EQ(st.s->record(1), "old");
}

// A file loaded again, as the chart reloads it at start-up, unchanged or
// changed in between: the records are the new file's lines after a load that
// completes, and stay those of the first load after one that fails, whichever
// line the change and the failure come at; a further load of the first file
// then gives its lines back.
TEST(DataFileStore, ReloadTakesTheChangedLinesOrKeepsTheRecords) {
    const std::string first = "1 2\r\n3 4\r\n5 6\r\n";
    const std::vector<std::string> firstLines = {"1 2", "3 4", "5 6"};
    const struct {
        const char* name;
        std::string bytes;
        std::string error;
        std::vector<std::string> lines;  // the records afterwards
    } cases[] = {
        {"unchanged", first, "(no error)", firstLines},
        {"first line changed", "1 9\r\n3 4\r\n5 6\r\n", "(no error)", {"1 9", "3 4", "5 6"}},
        {"middle line changed", "1 2\r\n3 9\r\n5 6\r\n", "(no error)", {"1 2", "3 9", "5 6"}},
        {"last line longer", "1 2\r\n3 4\r\n5 6 x\r\n", "(no error)", {"1 2", "3 4", "5 6 x"}},
        {"cut short", "1 2\r\n3 4\r\n", "(no error)", {"1 2", "3 4"}},
        {"a line added", first + "7 8\r\n", "(no error)", {"1 2", "3 4", "5 6", "7 8"}},
        {"emptied", "", "(no error)", {}},
        {"fails where unchanged so far", "1 2\r\n3 x\r\n", "Invalid numeric input", firstLines},
        {"changed, then fails", "1 2\r\n3 9\r\n5 x\r\n", "Invalid numeric input", firstLines},
        {"fails at the first line", "x 2\r\n", "Invalid numeric input", firstLines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Store st;
        ASSERT_EQ(st.parse(first), "(no error)");
        EXPECT_EQ(st.parse(c.bytes), c.error);
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(st.s->record(std::int32_t(i + 1)), c.lines[i]) << "record " << i + 1;
        if (c.error == "(no error)") {
            EXPECT_EQ(st.s->LineCount, std::int32_t(c.lines.size()));
        }
        EXPECT_EQ(st.parse(first), "(no error)");
        expectPoints(st, {{1, 2, "1 2"}, {3, 4, "3 4"}, {5, 6, "5 6"}});
    }
}

TEST(DataFileStore, CaptureInitialCopiesIntensitiesOnlyWhenAsked) {
    Store st;
    st.s->InitialInten[1] = -1;
    EXPECT_EQ(st.parse("1 2\r\n3 4\r\n", CaptureInitial::No), "(no error)");
    EXPECT_EQ(st.s->InitialInten[1], -1.0);
    EXPECT_EQ(st.parse("1 2\r\n3 4\r\n", CaptureInitial::Yes), "(no error)");
    EXPECT_EQ(st.s->InitialInten[1], 2.0);
    EXPECT_EQ(st.s->InitialInten[2], 4.0);
}

TEST(DataFileStore, RecordsAreBoundedAndCut) {
    auto own = std::make_unique<SpectrumStore>();
    SpectrumStore* st = own.get();
    EXPECT_EQ(st->record(5), "");  // no block yet
    st->allocateLineStore();
    unsigned char* block = st->LineStore();
    st->setRecord(2, std::string(100, 'x'));
    EXPECT_EQ(st->record(2), std::string(80, 'x'));
    EXPECT_EQ(block[81], 80);
    st->setRecord(MaxPoints, "last");
    EXPECT_EQ(block[(MaxPoints - 1) * RecordSize], 4);
    st->allocateLineStore();  // allocated once: the block and its records stay
    EXPECT_EQ(st->LineStore(), block);
    EXPECT_EQ(st->record(MaxPoints), "last");
    block[0] = 255;  // a corrupt length never reads past the record
    EXPECT_EQ(st->record(1).size(), 80u);
    EXPECT_THROW(st->record(0), std::out_of_range);
    EXPECT_THROW(st->setRecord(MaxPoints + 1, "x"), std::out_of_range);
}

// ---- Real spectra ----

TEST(DataFileSpectra, ReduceThirdFieldIsIgnored) {
    QVIX_SKIP_WITHOUT_SHARED_TESTDATA();
    std::string f = readShared("REDUCE.dat");
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(eol[0] == '\n' ? "LF" : eol[1] ? "CR LF" : "CR");
        Store st;
        EXPECT_EQ(st.parse(replaceAll(f, "\n", eol)), "(no error)");
        ASSERT_EQ(st.s->LineCount, 2048);
        EXPECT_EQ(st.s->Wave[1], 8067.92);
        EXPECT_EQ(st.s->Inten[1], 0.05038);
        EXPECT_EQ(st.s->Wave[2048], 8201.74);
        EXPECT_EQ(st.s->Inten[2048], 0.13294);
        EXPECT_EQ(st.s->record(1), "8067.92 0.05038 **********");
        EXPECT_EQ(st.s->record(2048), "8201.74 0.13294 **********");
        EXPECT_TRUE(st.s->loadComplete);
    }
}

TEST(DataFileSpectra, HeaderCardsAreNotNumbers) {
    QVIX_SKIP_WITHOUT_SHARED_TESTDATA();
    std::string f = readShared("AAO_11.txt");
    Store st;
    EXPECT_EQ(st.parse(f), "Invalid numeric input");  // "BITPIX" on line 1
    EXPECT_EQ(st.s->LineCount, 0);

    // Without its 178 header lines the file is a plain spectrum.
    std::size_t pos = 0;
    for (int i = 0; i < 178; ++i) pos = f.find('\n', pos) + 1;
    Store data;
    EXPECT_EQ(data.parse(f.substr(pos)), "(no error)");
    ASSERT_EQ(data.s->LineCount, 2746);
    EXPECT_EQ(data.s->Wave[1], 7338.50780871237);
    EXPECT_EQ(data.s->Inten[1], 703.5236);
    EXPECT_EQ(data.s->Wave[2746], 7226.10066704097);
    EXPECT_EQ(data.s->Inten[2746], 928.7758);
    EXPECT_EQ(data.s->record(2746), "7226.10066704097  928.7758");
}

TEST(DataFileSpectra, CommentLineAndLengthOfTheLongSpectrum) {
    QVIX_SKIP_WITHOUT_SHARED_TESTDATA();
    std::string f = readShared("uves_iraf_read.dat");
    Store st;
    EXPECT_EQ(st.parse(f), "Invalid numeric input");  // "#read" on line 1
    EXPECT_EQ(st.s->LineCount, 0);

    Store data;
    EXPECT_EQ(data.parse(f.substr(f.find('\n') + 1)), "Data file has more than 10000 points");
    EXPECT_EQ(data.s->LineCount, 10000);
    EXPECT_EQ(data.s->Wave[1], 3732.05623191818);
    EXPECT_EQ(data.s->Inten[1], 0.0);  // written "0."
    EXPECT_EQ(data.s->Wave[10000], 4028.56041338708);
    EXPECT_EQ(data.s->Inten[10000], 222.2897);
    EXPECT_FALSE(data.s->loadComplete);
}

// ---- The data file on the drive ----

class LoadData : public test::TempDrive {
protected:
    Store st;
    std::string load(CaptureInitial capture = CaptureInitial::No) {
        return errorOf([&] { LOAD_DATA(*st.s, st.b1, st.b2, capture); });
    }
};

TEST_F(LoadData, ReadsTheDataFile) {
    QVIX_SKIP_WITHOUT_SHARED_TESTDATA();
    put("QVIX/F.txt", readShared("REDUCE.dat"));
    EXPECT_EQ(load(CaptureInitial::Yes), "(no error)");
    EXPECT_EQ(st.s->LineCount, 2048);
    EXPECT_EQ(st.b1, 1);
    EXPECT_EQ(st.b2, 2048);
    EXPECT_EQ(st.s->InitialInten[2048], 0.13294);
    EXPECT_TRUE(st.s->loadComplete);
}

TEST_F(LoadData, EmptyFileCompletesWithNoPoints) {
    put("QVIX/F.txt", "");
    EXPECT_EQ(load(), "(no error)");
    EXPECT_EQ(st.s->LineCount, 0);
    EXPECT_EQ(st.b1, 1);
    EXPECT_EQ(st.b2, 0);
    EXPECT_TRUE(st.s->loadComplete);
}

TEST_F(LoadData, MissingFileAndFolder) {
    put("QVIX/F.txt", "1 2\r\n");
    ASSERT_EQ(load(), "(no error)");
    std::filesystem::remove(root / "QVIX" / "F.txt");
    EXPECT_EQ(load(), "File not found");
    EXPECT_FALSE(st.s->loadComplete);
    EXPECT_EQ(st.s->LineCount, 0);
    EXPECT_EQ(st.b2, 1);  // left as the last good load set it

    std::filesystem::remove_all(root / "QVIX");
    EXPECT_EQ(load(), "Invalid filename");
    EXPECT_FALSE(st.s->loadComplete);
}

// Files of a gigabyte, made sparse (their holes read as NULs, which are
// blanks) so that they cost no disk.
constexpr std::uint64_t HugeFileSize = (std::uint64_t(1) << 30) + 1;

class HugeDataFile : public LoadData {
protected:
    // F.txt of HugeFileSize bytes: `head` at its start, `tail` at its end, NULs between.
    void putSparse(const std::string& head, const std::string& tail) {
        const std::string path = (root / "QVIX" / "F.txt").string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(HugeFileSize)), 0);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), off_t(HugeFileSize - tail.size())), ssize_t(tail.size()));
        ASSERT_EQ(::close(fd), 0);
    }
};

TEST_F(HugeDataFile, NulsOnlyReadAsEmpty) {
    putSparse("", "");
    EXPECT_EQ(load(), "(no error)");
    EXPECT_EQ(st.s->LineCount, 0);
    EXPECT_EQ(st.b2, 0);
    EXPECT_TRUE(st.s->loadComplete);
}

TEST_F(HugeDataFile, PointAfterTheHoleKeepsTheStartOfItsLine) {
    putSparse("1 2\r\n", "3 4\r\n");
    EXPECT_EQ(load(), "(no error)");
    expectPoints(st, {{1, 2, "1 2"}, {3, 4, std::string(80, '\0')}});
    EXPECT_TRUE(st.s->loadComplete);
}

TEST_F(HugeDataFile, ReadingStopsAtThePointPastTheBound) {
    putSparse(numberedLines(10000), "");
    EXPECT_EQ(load(), "(no error)");
    EXPECT_EQ(st.s->LineCount, 10000);

    putSparse(numberedLines(10000), "5 6\r\n");
    EXPECT_EQ(load(), "Data file has more than 10000 points");
    EXPECT_EQ(st.s->LineCount, 10000);
    EXPECT_EQ(st.s->Wave[10000], 10000.0);
    EXPECT_FALSE(st.s->loadComplete);
}

TEST_F(LoadData, BadTokenInTheFile) {
    put("QVIX/F.txt", "1 2\r\n3 4\r\n5 700,5\r\n");
    EXPECT_EQ(load(), "Invalid numeric input");
    EXPECT_EQ(st.s->LineCount, 2);
    EXPECT_EQ(st.s->Wave[3], 5.0);
    EXPECT_FALSE(st.s->loadComplete);
}

}  // namespace
}  // namespace qvix
