// Splits a long per-row job over the machine's cores: the rows are cut into
// consecutive bands and each band runs on a thread of its own. Each row's
// result depends on that row alone, so the outcome is the same as one pass.
#pragma once

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

inline constexpr uint32_t kMaxRowBands = 8;

// How many bands for_each_row_band cuts the rows into: one per core, but
// none of less than about a million pixels (a thread would cost more than
// it saves) or of no row.
inline uint32_t row_band_count(uint32_t rows, uint64_t pixels_per_row) {
  constexpr uint64_t kPixelsPerBand = uint64_t{1} << 20;
  const uint64_t by_size = uint64_t{rows} * pixels_per_row / kPixelsPerBand;
  // Asking for the cores reads a system file: small jobs, which can be
  // many, skip it.
  if (by_size <= 1) return 1;
  const uint64_t cores = std::clamp<uint64_t>(std::thread::hardware_concurrency(), 1, kMaxRowBands);
  return static_cast<uint32_t>(std::max<uint64_t>(1, std::min({cores, by_size, uint64_t{rows}})));
}

// Calls work(first_row, end_row, band) for bands covering rows [0, rows),
// band < kMaxRowBands. Small jobs run on the calling thread as one band, and
// so does a band whose thread cannot be started.
template <typename Work>
void for_each_row_band(uint32_t rows, uint64_t pixels_per_row, Work&& work) {
  const uint32_t bands = row_band_count(rows, pixels_per_row);
  const auto band_start = [rows, bands](uint32_t band) {
    return static_cast<uint32_t>(uint64_t{rows} * band / bands);
  };
  std::vector<std::thread> threads;
  for (uint32_t band = 1; band < bands; ++band) {
    try {
      threads.emplace_back([&work, &band_start, band] { work(band_start(band), band_start(band + 1), band); });
    } catch (const std::system_error&) {
      work(band_start(band), band_start(band + 1), band);
    }
  }
  work(0u, band_start(1), 0u);
  for (std::thread& thread : threads) thread.join();
}
