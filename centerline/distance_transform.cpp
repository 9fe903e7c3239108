#include "centerline/distance_transform.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "prep/row_bands.h"

namespace {

constexpr std::int64_t kNone = std::int64_t{1} << 40;  // no source on this line

// How a line's values are stored: 64-bit values as they are; 32-bit ones
// (the union of disks, which reads only their signs) with positive values
// beyond the type's range, and no source at all, stored as its largest
// value. A value that large read back is no source: its parabolas lie
// above zero everywhere, so no sign changes.
template <typename Value>
std::int64_t load(Value value) {
  if constexpr (sizeof(Value) == sizeof(std::int64_t)) {
    return value;
  } else {
    return value == std::numeric_limits<Value>::max() ? kNone : value;
  }
}

template <typename Value>
Value stored(std::int64_t value) {
  if constexpr (sizeof(Value) == sizeof(std::int64_t)) {
    return value;
  } else {
    return static_cast<Value>(std::min<std::int64_t>(value, std::numeric_limits<Value>::max()));
  }
}

// The lower envelope of the parabolas (i - q)^2 + f[q] over the sources q
// (f[q] < kNone), sampled at every i of the line: values read and written
// with `step` between them. `sources` and `bounds` are scratch space of the
// line's length (+1).
template <typename Value>
void envelope_line(Value* f, std::ptrdiff_t step, int n, std::vector<int>& sources, std::vector<double>& bounds,
                   std::vector<std::int64_t>& line) {
  for (int i = 0; i < n; ++i) line[static_cast<std::size_t>(i)] = load(f[i * step]);
  int k = -1;
  for (int q = 0; q < n; ++q) {
    const std::int64_t fq = line[static_cast<std::size_t>(q)];
    if (fq >= kNone) continue;
    double s = 0;
    while (k >= 0) {
      const int v = sources[static_cast<std::size_t>(k)];
      const std::int64_t fv = line[static_cast<std::size_t>(v)];
      s = static_cast<double>((fq + static_cast<std::int64_t>(q) * q) - (fv + static_cast<std::int64_t>(v) * v)) /
          (2.0 * (q - v));
      if (s > bounds[static_cast<std::size_t>(k)]) break;
      --k;
    }
    ++k;
    sources[static_cast<std::size_t>(k)] = q;
    bounds[static_cast<std::size_t>(k)] = k == 0 ? -1e300 : s;
    bounds[static_cast<std::size_t>(k) + 1] = 1e300;
  }
  if (k < 0) {
    for (int i = 0; i < n; ++i) f[i * step] = stored<Value>(kNone);
    return;
  }
  int j = 0;
  for (int i = 0; i < n; ++i) {
    while (bounds[static_cast<std::size_t>(j) + 1] < i) ++j;
    const int v = sources[static_cast<std::size_t>(j)];
    const std::int64_t d = i - v;
    f[i * step] = stored<Value>(d * d + line[static_cast<std::size_t>(v)]);
  }
}

// The two passes over a grid of values, in place.
void envelope_transform(std::vector<std::int32_t>& values, int columns, int rows) {
  const int longest = std::max(columns, rows);
  std::vector<int> sources(static_cast<std::size_t>(longest));
  std::vector<double> bounds(static_cast<std::size_t>(longest) + 1);
  std::vector<std::int64_t> line(static_cast<std::size_t>(longest));
  for (int x = 0; x < columns; ++x) envelope_line(values.data() + x, columns, rows, sources, bounds, line);
  for (int y = 0; y < rows; ++y)
    envelope_line(values.data() + static_cast<std::ptrdiff_t>(y) * columns, 1, columns, sources, bounds, line);
}

// One band's working lines, allocated before the bands' threads start, so
// that a refused allocation is thrown on the calling thread.
struct BandScratch {
  explicit BandScratch(int columns)
      : run(static_cast<std::size_t>(columns)),
        row_values(static_cast<std::size_t>(columns)),
        sources(static_cast<std::size_t>(columns)),
        bounds(static_cast<std::size_t>(columns) + 1),
        line(static_cast<std::size_t>(columns)) {}
  std::vector<std::uint16_t> run;
  std::vector<std::int64_t> row_values;
  std::vector<int> sources;
  std::vector<double> bounds;
  std::vector<std::int64_t> line;
};

std::vector<BandScratch> band_scratch(std::uint32_t bands, int columns) {
  std::vector<BandScratch> scratch;
  scratch.reserve(bands);
  for (std::uint32_t band = 0; band < bands; ++band) scratch.emplace_back(columns);
  return scratch;
}

}  // namespace

SquaredDistances squared_distance_to_background(const InkGrid& grid) {
  const int columns = grid.width + 2;
  const int rows = grid.height + 2;
  const auto at = [columns](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(x);
  };
  SquaredDistances distances(grid.cells.size(), 0);
  const auto column_bands = static_cast<std::uint32_t>(columns);
  const auto row_bands = static_cast<std::uint32_t>(rows);
  std::vector<BandScratch> scratch = band_scratch(
      std::max(row_band_count(column_bands, static_cast<std::uint64_t>(rows)),
               row_band_count(row_bands, static_cast<std::uint64_t>(columns))),
      columns);
  // Column pass, in bands of columns: the number of cells to the nearest
  // background cell above or below (saturating).
  for_each_row_band(column_bands, static_cast<std::uint64_t>(rows),
                    [&](std::uint32_t first, std::uint32_t end, std::uint32_t band) {
    const int x0 = static_cast<int>(first);
    const int x1 = static_cast<int>(end);
    std::vector<std::uint16_t>& run = scratch[band].run;
    std::fill(run.begin(), run.end(), 0);
    for (int y = 0; y < rows; ++y) {
      for (int x = x0; x < x1; ++x) {
        std::uint16_t& r = run[static_cast<std::size_t>(x - x0)];
        r = grid.cells[at(x, y)] ? static_cast<std::uint16_t>(r + (r < kFarSquared)) : 0;
        distances[at(x, y)] = r;
      }
    }
    std::fill(run.begin(), run.end(), 0);
    for (int y = rows - 1; y >= 0; --y) {
      for (int x = x0; x < x1; ++x) {
        std::uint16_t& r = run[static_cast<std::size_t>(x - x0)];
        r = grid.cells[at(x, y)] ? static_cast<std::uint16_t>(r + (r < kFarSquared)) : 0;
        distances[at(x, y)] = std::min(distances[at(x, y)], r);
      }
    }
  });
  // Row pass, in bands of rows: the lower envelope of the columns'
  // parabolas, in 64 bits.
  for_each_row_band(row_bands, static_cast<std::uint64_t>(columns),
                    [&](std::uint32_t first, std::uint32_t end, std::uint32_t band) {
    BandScratch& lines = scratch[band];
    for (int y = static_cast<int>(first); y < static_cast<int>(end); ++y) {
      std::uint16_t* row = distances.data() + static_cast<std::ptrdiff_t>(y) * columns;
      bool any_ink = false;
      for (int x = 0; x < columns; ++x) {
        const std::int64_t d = row[x];
        any_ink |= d > 0;
        lines.row_values[static_cast<std::size_t>(x)] = d * d;
      }
      if (!any_ink) continue;
      envelope_line(lines.row_values.data(), 1, columns, lines.sources, lines.bounds, lines.line);
      for (int x = 0; x < columns; ++x)
        row[x] = static_cast<std::uint16_t>(
            std::min<std::int64_t>(lines.row_values[static_cast<std::size_t>(x)], kFarSquared));
    }
  });
  return distances;
}

std::vector<std::uint8_t> inside_disks(std::vector<std::int32_t> squared_radius, int columns, int rows) {
  std::vector<std::int32_t>& values = squared_radius;
  for (std::int32_t& value : values) value = value > 0 ? -value : stored<std::int32_t>(kNone);
  envelope_transform(values, columns, rows);
  std::vector<std::uint8_t> inside(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) inside[i] = values[i] < 0;
  return inside;
}
