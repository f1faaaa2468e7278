// The stained glass's lattice, border width and line coverage, for pxtStainedGlass and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging::ops {

struct GlassPoint {
    int32_t x, y;
};

enum class GlassArrangement : uint8_t {
    Honeycomb,   // rows x columns of hexagon corners
    TwoPoints,   // the layer cut along one diagonal
    OneColumn,   // four points: three cells meeting inside the layer
    FourByFour,  // four rows of four points: eight cells in three bands
};

struct GlassLattice {
    GlassArrangement arrangement = GlassArrangement::Honeycomb;
    int32_t n = 0;  // the columns the cell size first gives
    int32_t columns = 0, rows = 0;
    double dx = 0, dy = 0;
    std::vector<GlassPoint> points;  // row by row, row 0 at the bottom of the layer

    const GlassPoint& at(int32_t r, int32_t c) const {
        return points[static_cast<size_t>(int64_t{r} * columns + c)];
    }
};

// The lattice of a W x H layer for the cell size a (2..50). jitter: seeds the process-wide generator
// with the clock's seconds and draws the jitter; false gives the unjittered lattice without drawing
// (tests). Throws std::bad_alloc when the points cannot be held.
void BuildGlassLattice(int32_t width, int32_t height, int32_t a, bool jitter, GlassLattice& lattice);

// b - 1, raised to 2 on a layer narrower or lower than 200 pixels.
int32_t GlassBorderWidth(int32_t b, int32_t width, int32_t height);

// Line coverage by distance in tenths of a pixel, rising from about 0.02 to 1.
void GlassCoverageTable(double table[20]);
// The share of black at distance d from a line of width wb (every width by the same formula).
double GlassCoverage(const double table[20], int32_t wb, double d);

}  // namespace imaging::ops
