#pragma once
// The spectrum store and the data file: its reader and both write forms.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace qvix {

inline constexpr std::int32_t MaxPoints = 10000;
inline constexpr std::size_t RecordSize = 81;  // one length byte and up to 80 characters
inline constexpr std::size_t RecordTextMax = 80;
inline constexpr const char* DataFilePath = "C:\\QVIX\\F.txt";

class SpectrumStore {
public:
    // Indexed from 1; element 0 is unused.
    std::array<double, MaxPoints + 1> Wave{};
    std::array<double, MaxPoints + 1> Inten{};
    std::array<double, MaxPoints + 1> InitialInten{};
    std::int32_t LineCount = 0;
    // True only when the last load read the whole file without an error: a
    // store from a failed load must never be written back over the data file.
    bool loadComplete = false;

    // The block of 10000 records of 81 bytes, allocated once; every record
    // empty until written.
    void allocateLineStore();
    // A load that changes a record writes its records into a second block,
    // allocated once as well, which takes the place of LineStore only when
    // the whole file has been read: a failed load leaves the records as they
    // were. So LineStore() moves between the two blocks with such a load.
    unsigned char* pendingRecords();
    void commitRecords() { std::swap(lineStore_, pending_); }
    unsigned char* LineStore() { return lineStore_.get(); }
    const unsigned char* LineStore() const { return lineStore_.get(); }

    // Text of record i (1..MaxPoints), without its length byte.
    std::string_view record(std::int32_t i) const;
    void setRecord(std::int32_t i, std::string_view text);  // cut to 80 characters

    // The buffer the loads read the data file into, made once.
    unsigned char* readBuffer();

private:
    struct FreeBlock {
        void operator()(unsigned char* block) const noexcept;
    };
    std::unique_ptr<unsigned char[], FreeBlock> lineStore_, pending_;
    std::unique_ptr<unsigned char[]> readBuffer_;
};

// Whether a load also copies each intensity into InitialInten: only the
// start-up load does.
enum class CaptureInitial : bool { No, Yes };

// Fills the store from data file bytes: the points, and their records once the
// whole file has been read. On return LineCount is N, b1 is 1 and b2 is N.
// Throws QvixError where the load fails, leaving the points read before the
// failure in the store and the records as they were.
void parseDataFile(std::string_view bytes, SpectrumStore& store, std::int32_t& b1, std::int32_t& b2,
                   CaptureInitial capture);

// A data file's bytes a piece at a time: fills up to `size` bytes at `into`
// and returns how many it gave, 0 only at the end of the file. A read error
// throws QvixError.
using ReadPiece = std::function<std::size_t(char* into, std::size_t size)>;

// As parseDataFile, for a file that `read` gives a piece at a time: the load's
// memory stays the same whatever the file's size.
void parseDataPieces(const ReadPiece& read, SpectrumStore& store, std::int32_t& b1, std::int32_t& b2,
                     CaptureInitial capture);

// Loads C:\QVIX\F.txt into the store, a piece at a time (the allocation of the line store is the caller's).
void LOAD_DATA(SpectrumStore& store, std::int32_t& b1, std::int32_t& b2, CaptureInitial capture);

// ---- Writing the data file ---------------------------------------------------

// The number of points that may be read from the store: LineCount, never past
// the arrays.
std::int32_t readablePoints(const SpectrumStore& store);

// One point of a spectrum as the point form writes it.
struct DataPoint {
    double wave = 0, inten = 0;
    bool operator==(const DataPoint&) const = default;
};

// Bytes of the point form: the fixed real text form of the wavelength, three
// blanks, that of the intensity, CR LF; one line a point.
std::string pointFileBytes(std::span<const DataPoint> points);

// Bytes of the range form: records min(b1,b2)..max(b1,b2) of the line store,
// each followed by CR LF; only records 1..LineCount are ever read.
std::string rangeFileBytes(const SpectrumStore& store, std::int32_t b1, std::int32_t b2);

// Replaces C:\QVIX\F.txt with the point form or the range form, crash-safely,
// keeping the old file as its next numbered backup, and records the change in
// the data file's history (data/history.h): `what` made the points, the range
// form is "rebuild lines LO-HI". Nothing is written when the bytes cannot be
// made or the backup cannot be kept.
void writePointFile(std::span<const DataPoint> points, std::string_view what);
// The same for `count` points made by point(i), i from 0, without holding them
// all: each is made twice, the first time before the file is touched, so a
// point that throws leaves everything as it was.
void writePointFile(std::size_t count, const std::function<DataPoint(std::size_t)>& point, std::string_view what);
void writeRangeFile(const SpectrumStore& store, std::int32_t b1, std::int32_t b2);

}  // namespace qvix
