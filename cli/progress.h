// The progress line of linovra-convert. Each worker process publishes the
// stage of its conversion and how far the long steps are (the image's
// progress while it is prepared, the colour layers traced) in memory shared
// with the batch process, which shows a conversion that has run for more
// than a second on one line of the terminal, rewritten in place.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

class Image;

enum class ConversionStage : int { kStarting, kPreparing, kTracing, kWriting };

// One conversion's state as the batch process sees it.
struct ProgressSlot {
  std::atomic<int> stage{0};
  std::atomic<int> percent{-1};  // -1: the stage has no measure
  std::atomic<int> page{0};      // 0: not a conversion of every page
};

// The stage of the conversion in this process; the image while it is
// prepared (null otherwise). Called by the conversion itself.
void set_conversion_stage(ConversionStage stage, const Image* image = nullptr);
// The page that a conversion of every page has come to, from 1.
void set_conversion_page(int page);

// How far a batch has come.
struct BatchCounts {
  std::size_t converted = 0;
  std::size_t skipped = 0;
  std::size_t failed = 0;
  std::size_t done() const { return converted + skipped + failed; }
};

// In a worker process: copies the conversion's stage and percentage into
// `slot` ten times a second until destroyed. Does nothing for a null slot.
class ProgressPublisher {
 public:
  explicit ProgressPublisher(ProgressSlot* slot);
  ~ProgressPublisher();
  ProgressPublisher(const ProgressPublisher&) = delete;
  ProgressPublisher& operator=(const ProgressPublisher&) = delete;

 private:
  void publish();
  ProgressSlot* slot_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The batch process's line: "[done/total] N converted, N skipped, N failed"
// for batches, and the stage and percentage of the longest running
// conversion once it has run for more than a second. Shows nothing when
// disabled.
class ProgressLine {
 public:
  // Shared memory for the slots is set up here, before the workers are
  // forked; without it the line shows no stages.
  ProgressLine(const std::vector<std::string>& inputs, bool enabled);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool enabled() const { return enabled_; }
  // The slot a worker for input `i` publishes into; null when disabled.
  ProgressSlot* slot(std::size_t input);
  void started(std::size_t input);
  void finished(std::size_t input, const BatchCounts& counts);
  // Redraws the line from the slots of the running conversions.
  void refresh();
  // Clears the line so that a message starts on a clean line.
  void clear();
  // Ends the line for good.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  void draw(const std::string& text);

  const std::vector<std::string>& inputs_;
  bool enabled_;
  ProgressSlot* slots_ = nullptr;  // shared with the workers
  std::vector<Clock::time_point> started_;
  std::vector<bool> running_;
  BatchCounts counts_;
  std::string shown_;  // what the terminal line holds now
};
