#pragma once
// FITS files made with CFITSIO for the tests, one rule each.

#include <fitsio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qvix::test {

class FitsMaker {
public:
    explicit FitsMaker(const std::string& path) { fits_create_file(&f_, ("!" + path).c_str(), &status_); }
    ~FitsMaker() { close(); }

    // An image HDU (the primary first, extensions after) with its pixels.
    FitsMaker& image(int bitpix, std::vector<long> naxes, const std::vector<double>& pixels) {
        fits_create_img(f_, bitpix, int(naxes.size()), naxes.data(), &status_);
        if (!pixels.empty()) fits_write_img(f_, TDOUBLE, 1, LONGLONG(pixels.size()), const_cast<double*>(pixels.data()), &status_);
        return *this;
    }
    // A binary table of double columns, `repeat` values a cell, filled row by row.
    FitsMaker& table(const std::vector<std::string>& names, long repeat, const std::vector<std::vector<double>>& columns) {
        std::vector<std::string> forms(names.size(), std::to_string(repeat) + "D");
        std::vector<char*> ttype, tform;
        for (std::size_t i = 0; i < names.size(); ++i) {
            ttype.push_back(const_cast<char*>(names[i].c_str()));
            tform.push_back(const_cast<char*>(forms[i].c_str()));
        }
        const LONGLONG rows = columns.empty() ? 0 : LONGLONG(columns[0].size()) / repeat;
        fits_create_tbl(f_, BINARY_TBL, rows, int(names.size()), ttype.data(), tform.data(), nullptr, "SPECTRUM",
                        &status_);
        for (std::size_t c = 0; c < columns.size(); ++c)
            fits_write_col(f_, TDOUBLE, int(c + 1), 1, 1, LONGLONG(columns[c].size()),
                           const_cast<double*>(columns[c].data()), &status_);
        return *this;
    }
    // A binary table with the given column forms ("1D", "3E", "3L", "8A"), its
    // cells written by the column helpers below.
    FitsMaker& tableOf(const std::vector<std::string>& names, const std::vector<std::string>& forms, LONGLONG rows,
                       const char* extname = "SPECTRUM") {
        std::vector<char*> ttype, tform;
        for (std::size_t i = 0; i < names.size(); ++i) {
            ttype.push_back(const_cast<char*>(names[i].c_str()));
            tform.push_back(const_cast<char*>(forms[i].c_str()));
        }
        fits_create_tbl(f_, BINARY_TBL, rows, int(names.size()), ttype.data(), tform.data(), nullptr, extname, &status_);
        return *this;
    }
    // Column `col`'s cells from row `row` on, each row's cell filled in turn.
    FitsMaker& cells(int col, const std::vector<double>& values, LONGLONG row = 1) {
        fits_write_col(f_, TDOUBLE, col, row, 1, LONGLONG(values.size()), const_cast<double*>(values.data()), &status_);
        return *this;
    }
    FitsMaker& logicals(int col, std::vector<char> values, LONGLONG row = 1) {
        fits_write_col(f_, TLOGICAL, col, row, 1, LONGLONG(values.size()), values.data(), &status_);
        return *this;
    }
    FitsMaker& strings(int col, const std::vector<std::string>& values) {
        std::vector<char*> p;
        for (const std::string& v : values) p.push_back(const_cast<char*>(v.c_str()));
        fits_write_col(f_, TSTRING, col, 1, 1, LONGLONG(p.size()), p.data(), &status_);
        return *this;
    }
    // 64-bit integer cells, exactly (a double holds 53 bits).
    FitsMaker& longs(int col, std::vector<LONGLONG> values) {
        fits_write_col(f_, TLONGLONG, col, 1, 1, LONGLONG(values.size()), values.data(), &status_);
        return *this;
    }
    // A card as it stands, e.g. one whose keyword is indented.
    FitsMaker& record(const char* card) {
        fits_write_record(f_, card, &status_);
        return *this;
    }
    FitsMaker& key(const char* name, double v) {
        fits_update_key(f_, TDOUBLE, name, &v, nullptr, &status_);
        return *this;
    }
    FitsMaker& intKey(const char* name, long v) {
        fits_update_key(f_, TLONG, name, &v, nullptr, &status_);
        return *this;
    }
    FitsMaker& key(const char* name, const char* v) {
        fits_update_key(f_, TSTRING, name, const_cast<char*>(v), nullptr, &status_);
        return *this;
    }
    // The WAT2_nnn cards as IRAF writes them, 68 characters each; trailing
    // blanks are left out, as FITS allows and other writers do.
    FitsMaker& wat2(const std::string& text) {
        key("WAT0_001", "system=multispec");
        int n = 1;
        for (std::size_t at = 0; at < text.size(); at += 68, ++n) {
            std::string piece = text.substr(at, 68);
            while (!piece.empty() && piece.back() == ' ') piece.pop_back();
            char card[81];
            std::snprintf(card, sizeof card, "WAT2_%03d= '%s'", n, piece.c_str());
            fits_write_record(f_, card, &status_);
        }
        return *this;
    }
    void close() {
        if (!f_) return;
        fits_close_file(f_, &status_);
        f_ = nullptr;
        EXPECT_EQ(status_, 0) << "making a FITS file failed with CFITSIO status " << status_;
    }

private:
    fitsfile* f_ = nullptr;
    int status_ = 0;
};

}  // namespace qvix::test
