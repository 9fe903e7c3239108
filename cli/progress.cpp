/*
 * Carries a conversion's progress from a worker process to the batch process's terminal line. The
 * conversion records its stage, page and the image being prepared in process-wide atomics. A
 * ProgressPublisher thread copies them, with a percentage, into a ProgressSlot every 100 ms.
 * ProgressLine maps the slots in anonymous shared memory, so workers forked after it is built
 * write into pages the batch process reads. Its refresh shows the earliest started conversion that
 * is still running.
 */
#include "cli/progress.h"

#include <sys/mman.h>

#include <cstdio>
#include <new>

#include "imaging/image.h"
#include "trace/color_layer_run.h"

namespace {

// The conversion writes these and only the publisher thread reads them, so they are atomics; the
// stage is kept as an int to match ProgressSlot::stage.
std::atomic<int> current_stage{static_cast<int>(ConversionStage::kStarting)};
std::atomic<const Image*> prepared_image{nullptr};
std::atomic<int> current_page{0};

constexpr auto kPublishEvery = std::chrono::milliseconds(100);
// Conversions shorter than this never show their stage.
constexpr auto kQuietStart = std::chrono::seconds(1);

// A slot holding 0, kStarting, falls through to "starting".
const char* stage_name(int stage) {
  switch (static_cast<ConversionStage>(stage)) {
    case ConversionStage::kPreparing:
      return "preparing";
    case ConversionStage::kTracing:
      return "tracing";
    case ConversionStage::kWriting:
      return "writing";
    case ConversionStage::kStarting:
      break;
  }
  return "starting";
}

}  // namespace

void set_conversion_stage(ConversionStage stage, const Image* image) {
  // The image is stored before the stage, so with sequentially consistent atomics a publisher that
  // reads kPreparing also sees its image.
  prepared_image = image;
  current_stage = static_cast<int>(stage);
}

void set_conversion_page(int page) { current_page = page; }

ProgressPublisher::ProgressPublisher(ProgressSlot* slot) : slot_(slot) {
  if (!slot_) return;
  try {
    // The loop publishes before its first sleep; the destructor may wait up to one 100 ms sleep
    // for it to see stop_.
    thread_ = std::thread([this] {
      while (!stop_) {
        publish();
        std::this_thread::sleep_for(kPublishEvery);
      }
    });
  } catch (const std::system_error&) {
    // Without the thread the line simply shows no stage.
  }
}

ProgressPublisher::~ProgressPublisher() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ProgressPublisher::publish() {
  const int stage = current_stage;
  int percent = -1;
  // Only preparing and tracing have a measure; other stages, a null image or a zero layer total
  // leave -1. For example, 3 of 8 layers traced gives 100 * 3 / 8 = 37, computed in 64 bits.
  if (stage == static_cast<int>(ConversionStage::kPreparing)) {
    if (const Image* image = prepared_image) percent = image->GetProgress();
  } else if (stage == static_cast<int>(ConversionStage::kTracing)) {
    const int total = color_layer_progress.total;
    if (total > 0) percent = static_cast<int>(100LL * color_layer_progress.traced / total);
  }
  slot_->percent = percent;
  slot_->page = current_page.load();
  slot_->stage = stage;
}

ProgressLine::ProgressLine(const std::vector<std::string>& inputs, bool enabled)
    : inputs_(inputs), enabled_(enabled), started_(inputs.size()), running_(inputs.size()) {
  if (!enabled_ || inputs.empty()) return;
  const std::size_t bytes = sizeof(ProgressSlot) * inputs.size();
  // MAP_SHARED with MAP_ANONYMOUS keeps the pages shared across fork; on failure slots_ stays
  // null, slot() returns null and publishers do nothing.
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  slots_ = static_cast<ProgressSlot*>(memory);
  // Placement new starts each slot at stage 0, percent -1, page 0.
  for (std::size_t i = 0; i < inputs.size(); ++i) new (&slots_[i]) ProgressSlot;
}

ProgressLine::~ProgressLine() {
  // The size is recomputed from inputs_, a reference, so that vector must keep its size while this
  // object lives.
  if (slots_) munmap(slots_, sizeof(ProgressSlot) * inputs_.size());
}

ProgressSlot* ProgressLine::slot(std::size_t input) { return slots_ ? &slots_[input] : nullptr; }

void ProgressLine::started(std::size_t input) {
  started_[input] = Clock::now();
  running_[input] = true;
}

void ProgressLine::finished(std::size_t input, const BatchCounts& counts) {
  running_[input] = false;
  counts_ = counts;
  refresh();
}

void ProgressLine::refresh() {
  if (!enabled_) return;
  std::string text;
  if (inputs_.size() > 1) {
    text = "[" + std::to_string(counts_.done()) + "/" + std::to_string(inputs_.size()) + "] " +
           std::to_string(counts_.converted) + " converted";
    if (counts_.skipped) text += ", " + std::to_string(counts_.skipped) + " skipped";
    if (counts_.failed) text += ", " + std::to_string(counts_.failed) + " failed";
  }
  // The conversion that has run longest, once it has run for a second.
  const auto now = Clock::now();
  // inputs_.size() means no conversion is running; with running inputs started at seconds 5 and 3,
  // the one started at 3 wins.
  std::size_t longest = inputs_.size();
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    if (running_[i] && (longest == inputs_.size() || started_[i] < started_[longest])) longest = i;
  }
  if (slots_ && longest < inputs_.size() && now - started_[longest] >= kQuietStart) {
    const ProgressSlot& slot = slots_[longest];
    if (!text.empty()) text += "; ";
    text += inputs_[longest];
    if (const int page = slot.page; page > 0) text += ", page " + std::to_string(page);
    text += std::string(": ") + stage_name(slot.stage);
    const int percent = slot.percent;
    if (percent >= 0) text += " " + std::to_string(percent) + "%";
  }
  draw(text);
}

void ProgressLine::draw(const std::string& text) {
  // Unchanged text is not redrawn; \r returns to the line start and \033[K erases to its end.
  if (text == shown_) return;
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  std::fflush(stderr);
  shown_ = text;
}

void ProgressLine::clear() {
  if (enabled_ && !shown_.empty()) std::fputs("\r\033[K", stderr);
  shown_.clear();
}

void ProgressLine::finish() {
  if (!enabled_) return;
  // A batch keeps its count on the terminal; a single file leaves no line.
  if (inputs_.size() > 1) {
    refresh();
    std::fputc('\n', stderr);
  } else {
    clear();
  }
  std::fflush(stderr);
}
