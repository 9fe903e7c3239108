#include "trace/layer_stream.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "trace/layer_table.h"
#include "trace/read_status.h"

ColorLayerProgress color_layer_progress;

namespace {

// The outlines traced ahead of the writer, waiting for the layers before
// them: room for every layer of most pages, so that the cores seldom wait
// for a slow layer to be drawn, and a small part of a page's own memory.
constexpr std::size_t kWaitingOutlineBytes = std::size_t{32} << 20;

// What the tracing threads share besides the layer table.
struct LayerWork {
  LayerWork(const std::vector<int>& slots, const LayerTracer& trace) : slots(slots), trace(trace) {}

  const std::vector<int>& slots;
  const LayerTracer& trace;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;  // guards the fields below
  int layers = 0;
  long paths = 0;
  std::string failure;  // the first failure's reason
};

// Why a traced layer cannot be drawn, or null when it can; on success the
// layer keeps only its outlines.
const char* check_and_keep(bool built, TracedLayer& layer) {
  static const std::string out_of_memory = read_failure_text(kReadOutOfMemory);
  if (!built) return out_of_memory.c_str();
  if (!layer.state || layer.state->status != POTRACE_STATUS_OK) return "tracing failed";
  if (!layer.keep_outlines_only()) return out_of_memory.c_str();
  return nullptr;
}

// Takes the positions in order and traces each, storing its layer in its
// slot or leaving the slot empty; a failure abandons the table's filling,
// which stops the other threads and lets the writer finish.
void trace_positions(LayerWork& work, std::size_t waiting_bytes) {
  for (;;) {
    const std::size_t position = work.next++;
    if (position >= work.slots.size()) return;
    const int slot = work.slots[position];
    if (!layer_table.wait_for_room(slot, waiting_bytes)) return;
    TracedLayer layer;
    const bool built = work.trace(position, &layer);
    if (const char* failure = check_and_keep(built, layer)) {
      {
        const std::lock_guard lock(work.mutex);
        if (work.failure.empty()) work.failure = failure;
      }
      layer_table.abandon();
      return;
    }
    ++color_layer_progress.traced;
    if (layer.empty()) {
      layer_table.leave_empty(slot);
      continue;
    }
    {
      const std::lock_guard lock(work.mutex);
      ++work.layers;
      work.paths += layer.count_paths();
    }
    layer_table.store(slot, std::move(layer));
  }
}

}  // namespace

TracingOutcome write_layers_page(FILE* out, const WriterEntry& writer, OutputDimensions dimensions,
                                 const std::vector<int>& slots, const LayerTracer& trace, PathList no_layers) {
  LayerWork work(slots, trace);
  color_layer_progress.traced = 0;
  color_layer_progress.total = static_cast<int>(slots.size());
  for (const int slot : slots) layer_table.expect(slot);

  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < std::min(cores, slots.size()); ++t) {
    try {
      threads.emplace_back(trace_positions, std::ref(work), kWaitingOutlineBytes);
    } catch (const std::system_error&) {
      break;  // the threads started share the work
    }
  }
  // Without a thread of its own the work is done here before the page, and
  // every layer waits in the table.
  if (threads.empty()) trace_positions(work, static_cast<std::size_t>(-1));

  TracedLayer head;
  for (const int slot : slots) {
    head = layer_table.take(slot);
    if (!head.empty()) break;
  }
  TracingOutcome page;
  bool failed;
  {
    const std::lock_guard lock(work.mutex);
    failed = !work.failure.empty();
  }
  if (!failed) {
    page = write_one_page(out, writer, head.empty() ? no_layers : head.paths(), std::move(dimensions));
  }
  // Whatever the page left undrawn is not traced any more.
  layer_table.abandon();
  for (std::thread& thread : threads) thread.join();
  layer_table.release();

  if (!work.failure.empty()) {
    TracingOutcome outcome;
    outcome.failed = true;
    outcome.reason = work.failure;
    return outcome;
  }
  page.layers = work.layers;
  page.paths = work.paths;
  return page;
}
