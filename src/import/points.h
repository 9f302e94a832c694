#pragma once
// Points as readers hand them on: a FITS layout one at a time, everything
// that walks an entry in batches, so that a table of millions of rows costs
// one call per batch instead of one per row.

#include <array>
#include <cstddef>
#include <functional>
#include <span>

#include "data/spectrum.h"

namespace qvix::importer {

using Point = DataPoint;
using PointSink = std::function<void(double x, double y)>;
using PointsSink = std::function<void(std::span<const Point>)>;

// The most points of one batch.
inline constexpr std::size_t BatchPoints = 1024;

// Gathers points and hands them on in batches of BatchPoints; flush() hands
// on the rest. What was not flushed when a read ends by an error is lost,
// which no caller needs: the error refuses the entry.
class PointBatches {
public:
    explicit PointBatches(const PointsSink& sink) : sink_(sink) {}
    void add(double x, double y) {
        batch_[n_++] = {x, y};
        if (n_ == batch_.size()) flush();
    }
    void flush() {
        const std::size_t n = n_;
        n_ = 0;
        if (n) sink_(std::span<const Point>(batch_.data(), n));
    }

private:
    const PointsSink& sink_;
    std::array<Point, BatchPoints> batch_;
    std::size_t n_ = 0;
};

}  // namespace qvix::importer
