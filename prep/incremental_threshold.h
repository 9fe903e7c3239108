// The adaptive threshold worked out while the image is still being decoded.
// As each box row of rows arrives, a second thread turns it grey and finds
// its box thresholds, so the decode and most of the binarization share the
// machine's cores; once the decode is over only the global threshold, the
// blend and the per-pixel decision remain.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "imaging/image.h"
#include "prep/adaptive_threshold.h"

// Watches one load, then binarizes the loaded image. The result is the one
// of AdaptiveThreshold(image, method, box_size, nullptr, bias, balance) bit
// for bit.
class IncrementalAdaptiveThreshold final : public DecodeWatcher {
 public:
  IncrementalAdaptiveThreshold(int method, int box_size, int bias, float balance);
  ~IncrementalAdaptiveThreshold() override;
  IncrementalAdaptiveThreshold(const IncrementalAdaptiveThreshold&) = delete;
  IncrementalAdaptiveThreshold& operator=(const IncrementalAdaptiveThreshold&) = delete;

  void rows_ready(const Image& decoded, uint32_t rows) override;
  void decode_over() override;

  // Replaces the image the watched load delivered by its 1-bit result, as
  // AdaptiveThreshold does. When the decoder reported no rows, or rows of a depth not handled
  // here (only 24-bit and grey images are), AdaptiveThreshold does it all.
  bool finish(Image& image);

 private:
  // What one thread gathered from the box rows it took.
  struct Tally {
    GreyCounts counts{};
    uint32_t box_rows_done = 0;
    bool failed = false;
  };

  void start(const Image& decoded);
  bool set_up();
  // Takes box rows from the top as their rows arrive, until the decode is
  // over and none is left.
  void take_box_rows(Tally& tally);
  void process_box_row(uint32_t box_row, Tally& tally);
  // The number of decoded rows, from the top, that completes the k-th box
  // row from the top.
  uint32_t rows_completing(uint32_t k) const;

  const int method_;
  const int box_size_;
  const int bias_;
  const float balance_;

  // Fixed by the first report, before the worker starts.
  const Image* decoded_ = nullptr;
  bool handled_ = false;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t box_rows_ = 0;
  // Box rows known to be complete; the decoding thread's own count.
  uint32_t announced_ = 0;

  // Made by the first thread to take a box row.
  std::once_flag set_up_once_;
  bool set_up_ok_ = false;
  Image grey_;  // the grey levels of a 24-bit image
  Image grid_;

  std::mutex mutex_;
  std::condition_variable more_;
  uint32_t ready_ = 0;    // box rows from the top whose rows are decoded
  uint32_t claimed_ = 0;  // box rows from the top taken by a thread
  bool over_ = false;
  bool abandoned_ = false;  // the decode ended before its last row

  Tally worker_tally_;
  Tally decoder_tally_;
  std::thread worker_;
};
