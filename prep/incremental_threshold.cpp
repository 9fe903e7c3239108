/*
 * Spreads the adaptive threshold over the decode. The decoding thread's reports become a count of
 * complete box rows, published under the mutex. A worker thread, and after the decode the decoding
 * thread too, claim those box rows in order and write their thresholds into the shared grid, each
 * thread into its own tally. finish merges the tallies and applies the grid, or hands everything
 * to AdaptiveThreshold when any box row is missing or failed.
 */
#include "prep/incremental_threshold.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "prep/grayscale.h"
#include "prep/image_replace.h"

IncrementalAdaptiveThreshold::IncrementalAdaptiveThreshold(int method, int box_size, int bias, float balance)
    : method_(method), box_size_(usable_box_size(box_size)), bias_(bias), balance_(usable_balance(balance)) {}

// Only reached with a running worker when decode_over never joined it; `abandoned_` stops it
// taking more rows, so the join cannot wait on rows that will never come.
IncrementalAdaptiveThreshold::~IncrementalAdaptiveThreshold() {
  if (!worker_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    over_ = true;
    abandoned_ = true;
  }
  more_.notify_all();
  worker_.join();
}

// Rows are indexed with y = 0 at the bottom, so the top box row is the short one: height 100 and
// box 32 give 4 box rows, completed after 4, 36, 68 and 100 decoded rows.
uint32_t IncrementalAdaptiveThreshold::rows_completing(uint32_t k) const {
  return height_ - (box_rows_ - 1 - k) * static_cast<uint32_t>(box_size_);
}

void IncrementalAdaptiveThreshold::start(const Image& decoded) {
  decoded_ = &decoded;
  width_ = decoded.GetWidth();
  height_ = decoded.GetHeight();
  handled_ = decoded.GetBpp() == 24 || decoded.IsGrayScale();
  if (!handled_) return;
  // Ceiling division in 64 bits, so height + box_size cannot overflow.
  box_rows_ = static_cast<uint32_t>((int64_t{height_} + box_size_ - 1) / box_size_);
  try {
    worker_ = std::thread([this] { take_box_rows(worker_tally_); });
  } catch (const std::system_error&) {
    // Without a second thread the decoding thread takes every box row once
    // the decode is over.
  }
}

void IncrementalAdaptiveThreshold::rows_ready(const Image& decoded, uint32_t rows) {
  if (!decoded_) start(decoded);
  if (!handled_) return;
  // Only completed box rows wake the worker: one hand-over per box row, not
  // per decoded row.
  const uint32_t before = announced_;
  while (announced_ < box_rows_ && rows >= rows_completing(announced_)) ++announced_;
  if (announced_ == before) return;
  {
    const std::lock_guard lock(mutex_);
    ready_ = announced_;
  }
  more_.notify_one();
}

void IncrementalAdaptiveThreshold::decode_over() {
  if (!handled_) return;
  {
    const std::lock_guard lock(mutex_);
    over_ = true;
    // Fewer ready rows than box rows means no thread starts another one; finish then sees a short
    // count and falls back.
    abandoned_ = ready_ < box_rows_;
  }
  more_.notify_all();
  // The decoding thread is free now: it shares the box rows still waiting.
  take_box_rows(decoder_tally_);
  if (worker_.joinable()) worker_.join();
}

bool IncrementalAdaptiveThreshold::set_up() {
  // Whichever thread first takes a box row builds the grid and, for 24-bit input, the grey image;
  // the other thread waits and sees the same `set_up_ok_`.
  std::call_once(set_up_once_, [this] {
    set_up_ok_ = create_threshold_grid(width_, height_, box_size_, grid_);
    if (!set_up_ok_ || decoded_->GetBpp() != 24) return;
    set_up_ok_ = grey_.Create(width_, height_, 8);
    grey_.SetGrayPalette();
  });
  return set_up_ok_;
}

void IncrementalAdaptiveThreshold::take_box_rows(Tally& tally) {
  if (!set_up()) return;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!abandoned_ && claimed_ < ready_) {
      // Claimed under the lock, so each box row goes to exactly one thread.
      const uint32_t k = claimed_++;
      lock.unlock();
      process_box_row(box_rows_ - 1 - k, tally);
      lock.lock();
      continue;
    }
    if (over_) return;
    more_.wait(lock);
  }
}

void IncrementalAdaptiveThreshold::process_box_row(uint32_t box_row, Tally& tally) {
  // Later rows of a failed thread are skipped but stay claimed, so the done count falls short.
  if (tally.failed) return;
  const Image* grey = decoded_;
  // Only this box row's rows are converted, into the shared grey image; grey input is read
  // directly.
  if (grey_.IsValid()) {
    const uint32_t y0 = box_row * static_cast<uint32_t>(box_size_);
    const auto y1 = static_cast<uint32_t>(std::min<uint64_t>(height_, uint64_t{y0} + box_size_));
    for (uint32_t y = y0; y < y1; ++y) grey_row_from_true_colour(decoded_->GetBits(y), width_, grey_.GetBits(y));
    grey = &grey_;
  }
  if (box_row_thresholds(*grey, method_, box_size_, nullptr, box_row, grid_, tally.counts)) {
    ++tally.box_rows_done;
  } else {
    tally.failed = true;
  }
}

bool IncrementalAdaptiveThreshold::finish(Image& image) {
  const bool complete = handled_ && !worker_tally_.failed && !decoder_tally_.failed &&
                        worker_tally_.box_rows_done + decoder_tally_.box_rows_done == box_rows_;
  // Recomputes everything from the delivered image.
  if (!complete) return AdaptiveThreshold(image, method_, box_size_, nullptr, bias_, balance_);
  // The grey levels take the image's place, as in the grey conversion.
  if (grey_.IsValid()) take_place(image, std::move(grey_));
  GreyCounts all = worker_tally_.counts;
  // Each box row's grey counts went to exactly one tally, so their sum covers the whole image.
  for (size_t v = 0; v < all.size(); ++v) all[v] += decoder_tally_.counts[v];
  return blend_with_global(all, method_, bias_, balance_, grid_) && threshold_against_grid(image, grid_, box_size_);
}
