#include "centerline/distance_transform.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr std::int64_t kNone = std::int64_t{1} << 40;  // no source on this line

// The lower envelope of the parabolas (i - q)^2 + f[q] over the sources q
// (f[q] < kNone), sampled at every i of the line: values read and written
// with `step` between them. `sources` and `bounds` are scratch space of the
// line's length (+1).
void envelope_line(std::int64_t* f, std::ptrdiff_t step, int n, std::vector<int>& sources,
                   std::vector<double>& bounds, std::vector<std::int64_t>& line) {
  for (int i = 0; i < n; ++i) line[static_cast<std::size_t>(i)] = f[i * step];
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
    for (int i = 0; i < n; ++i) f[i * step] = kNone;
    return;
  }
  int j = 0;
  for (int i = 0; i < n; ++i) {
    while (bounds[static_cast<std::size_t>(j) + 1] < i) ++j;
    const int v = sources[static_cast<std::size_t>(j)];
    const std::int64_t d = i - v;
    f[i * step] = d * d + line[static_cast<std::size_t>(v)];
  }
}

// The two passes over a grid of values, in place.
void envelope_transform(std::vector<std::int64_t>& values, int columns, int rows) {
  const int longest = std::max(columns, rows);
  std::vector<int> sources(static_cast<std::size_t>(longest));
  std::vector<double> bounds(static_cast<std::size_t>(longest) + 1);
  std::vector<std::int64_t> line(static_cast<std::size_t>(longest));
  for (int x = 0; x < columns; ++x) envelope_line(values.data() + x, columns, rows, sources, bounds, line);
  for (int y = 0; y < rows; ++y)
    envelope_line(values.data() + static_cast<std::ptrdiff_t>(y) * columns, 1, columns, sources, bounds, line);
}

}  // namespace

std::vector<std::int32_t> squared_distance_to_background(const InkGrid& grid) {
  const int columns = grid.width + 2;
  const int rows = grid.height + 2;
  std::vector<std::int32_t> distances(grid.cells.size(), 0);
  // Column by column the distance to the nearest background cell above or
  // below, squared, then the row pass in 64 bits over one row at a time.
  std::vector<std::int64_t> row_values(static_cast<std::size_t>(columns));
  std::vector<int> sources(static_cast<std::size_t>(columns));
  std::vector<double> bounds(static_cast<std::size_t>(columns) + 1);
  std::vector<std::int64_t> line(static_cast<std::size_t>(columns));
  std::vector<std::int32_t> below(static_cast<std::size_t>(columns), 0);
  // Pass 1: vertical distance, from below, then corrected from above.
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(x);
      below[static_cast<std::size_t>(x)] = grid.cells[i] ? below[static_cast<std::size_t>(x)] + 1 : 0;
      distances[i] = below[static_cast<std::size_t>(x)];
    }
  }
  std::fill(below.begin(), below.end(), 0);
  for (int y = rows - 1; y >= 0; --y) {
    for (int x = 0; x < columns; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(x);
      below[static_cast<std::size_t>(x)] = grid.cells[i] ? below[static_cast<std::size_t>(x)] + 1 : 0;
      distances[i] = std::min(distances[i], below[static_cast<std::size_t>(x)]);
    }
  }
  // Pass 2: along each row, the lower envelope of the columns' parabolas.
  for (int y = 0; y < rows; ++y) {
    std::int32_t* row = distances.data() + static_cast<std::ptrdiff_t>(y) * columns;
    bool any_ink = false;
    for (int x = 0; x < columns; ++x) {
      const std::int64_t d = row[x];
      any_ink |= d > 0;
      row_values[static_cast<std::size_t>(x)] = d * d;
    }
    if (!any_ink) continue;
    envelope_line(row_values.data(), 1, columns, sources, bounds, line);
    for (int x = 0; x < columns; ++x)
      row[x] = static_cast<std::int32_t>(std::min<std::int64_t>(row_values[static_cast<std::size_t>(x)], kFarSquared));
  }
  return distances;
}

std::vector<std::uint8_t> inside_disks(const InkGrid& grid, const std::vector<std::int32_t>& squared_radius) {
  const int columns = grid.width + 2;
  const int rows = grid.height + 2;
  std::vector<std::int64_t> values(squared_radius.size());
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = squared_radius[i] > 0 ? -squared_radius[i] : kNone;
  envelope_transform(values, columns, rows);
  std::vector<std::uint8_t> inside(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) inside[i] = values[i] < 0;
  return inside;
}
