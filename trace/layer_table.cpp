/*
 * Keeps one slot per palette index behind a single mutex and condition variable, so that the
 * tracing threads filling slots and the writer reading them in slot order wait on each other. A
 * streamed slot is marked expected before its run and is later settled by store, show, leave_empty
 * or abandon; readers block in wait_until_settled until that happens. waiting_bytes_ sums the
 * outline bytes of expected layers that have been stored but not yet drawn or taken, and
 * wait_for_room holds tracers back on that sum. release swaps out every slot and clears the
 * abandon flag for the next run.
 */
#include "trace/layer_table.h"

#include <utility>

LayerTable layer_table;

void LayerTable::store(int index, TracedLayer layer) {
  std::unique_lock lock(mutex_);
  Slot& slot = slots_[static_cast<std::size_t>(index)];
  // After abandon, a streamed slot already counts as settled, so a layer that a still-running
  // tracer finishes late is dropped instead of filling the slot.
  if (abandoned_ && slot.streamed) {
    lock.unlock();
    return;  // the layer is freed here, outside the lock
  }
  // The bytes are counted only when the layer settles an expected slot; draw_layers and take
  // subtract the same outline_bytes when they empty a streamed slot.
  if (slot.expected) waiting_bytes_ += layer.outline_bytes();
  slot.view = layer.paths();
  slot.layer = std::move(layer);
  slot.filled = true;
  slot.expected = false;
  changed_.notify_all();
}

// No bytes are counted because the slot does not own these outlines.
void LayerTable::show(int index, PathList list) {
  const std::lock_guard lock(mutex_);
  Slot& slot = slots_[static_cast<std::size_t>(index)];
  if (abandoned_ && slot.streamed) return;
  slot.view = list;
  slot.filled = true;
  slot.expected = false;
  changed_.notify_all();
}

void LayerTable::wait_until_settled(std::unique_lock<std::mutex>& lock, int index) const {
  const Slot& slot = slots_[static_cast<std::size_t>(index)];
  if (!slot.expected) return;
  // Recording the awaited slot lets a tracer held in wait_for_room for this slot or an earlier one
  // go on over the byte limit. Without it, the reader could wait for a slot whose tracer waits for
  // room that only drawing would free.
  reader_waits_for_ = index;
  changed_.notify_all();
  changed_.wait(lock, [&] { return !slot.expected; });
  reader_waits_for_ = -1;
}

const PathList* LayerTable::slot(int index) const {
  std::unique_lock lock(mutex_);
  wait_until_settled(lock, index);
  const Slot& slot = slots_[static_cast<std::size_t>(index)];
  // Once settled, a slot that was left empty or abandoned gives null.
  return slot.filled ? &slot.view : nullptr;
}

void LayerTable::draw_layers(const std::function<void(const PathList&)>& draw) {
  // The lock is taken per slot, not for the whole loop, so tracers can store later slots while
  // earlier ones are drawn.
  for (int index = 0; index < kSlots; ++index) {
    std::unique_lock lock(mutex_);
    wait_until_settled(lock, index);
    Slot& slot = slots_[static_cast<std::size_t>(index)];
    if (!slot.filled) continue;
    const PathList view = slot.view;
    // Nothing else writes a filled slot, so the list is drawn unlocked.
    lock.unlock();
    draw(view);
    // Slots filled without expect stay until release. A streamed layer is moved out and its bytes
    // are subtracted under the lock, the notify wakes tracers waiting for room, and the layer
    // itself is destroyed after the unlock, at the end of the iteration.
    if (!slot.streamed) continue;
    lock.lock();
    TracedLayer drawn = std::move(slot.layer);
    waiting_bytes_ -= drawn.outline_bytes();
    slot = Slot{};
    changed_.notify_all();
    lock.unlock();
  }
}

TracedLayer LayerTable::take(int index) {
  std::unique_lock lock(mutex_);
  wait_until_settled(lock, index);
  Slot& slot = slots_[static_cast<std::size_t>(index)];
  TracedLayer layer = std::move(slot.layer);
  // Emptying the slot and notifying lets tracers that were over the byte limit go on.
  if (slot.streamed) waiting_bytes_ -= layer.outline_bytes();
  slot = Slot{};
  changed_.notify_all();
  return layer;
}

void LayerTable::release() {
  // The slots are swapped into a local array, so every layer is destroyed when it goes out of
  // scope, after the lock is dropped.
  std::array<Slot, kSlots> released;
  {
    const std::lock_guard lock(mutex_);
    std::swap(released, slots_);
    waiting_bytes_ = 0;
    abandoned_ = false;
    changed_.notify_all();
  }
}

bool LayerTable::all_empty() const {
  const std::lock_guard lock(mutex_);
  for (const Slot& slot : slots_) {
    if (slot.filled || slot.expected) return false;
  }
  return true;
}

void LayerTable::expect(int index) {
  const std::lock_guard lock(mutex_);
  Slot& slot = slots_[static_cast<std::size_t>(index)];
  slot.expected = true;
  slot.streamed = true;
}

void LayerTable::leave_empty(int index) {
  const std::lock_guard lock(mutex_);
  slots_[static_cast<std::size_t>(index)].expected = false;
  changed_.notify_all();
}

void LayerTable::abandon() {
  const std::lock_guard lock(mutex_);
  abandoned_ = true;
  // Clearing expected wakes every reader in wait_until_settled, and abandoned_ makes every
  // wait_for_room return false.
  for (Slot& slot : slots_) slot.expected = false;
  changed_.notify_all();
}

bool LayerTable::wait_for_room(int index, std::size_t bytes) {
  std::unique_lock lock(mutex_);
  // Example: with a 32 MiB limit and 40 MiB waiting, the tracer for slot 7 waits until drawing
  // frees bytes, unless the reader is blocked on slot 7 or a later one.
  changed_.wait(lock, [&] { return abandoned_ || waiting_bytes_ <= bytes || index <= reader_waits_for_; });
  return !abandoned_;
}

namespace {

// Index 0 is black; 1 to 255 follow the CAD colour index of the same number.
constexpr std::array<int, 256> kLayerPalette = {
    0x000000, 0xff0000, 0xffff00, 0x00ff00, 0x00ffff, 0x0000ff, 0xff00ff, 0xffffff,
    0x989898, 0xc0c0c0, 0xff0000, 0xff8080, 0xa60000, 0xa65353, 0x800000, 0x804040,
    0x4c0000, 0x4c2626, 0x260000, 0x261313, 0xff4000, 0xff9f80, 0xa62900, 0xa66853,
    0x802000, 0x805040, 0x4c1300, 0x4c3026, 0x260a00, 0x261813, 0xff8000, 0xffbf80,
    0xa65300, 0xa67c53, 0x804000, 0x806040, 0x4c2600, 0x4c3926, 0x261300, 0x261d13,
    0xffbf00, 0xffdf80, 0xa67c00, 0xa69153, 0x806000, 0x807040, 0x4c3900, 0x4c4326,
    0x261d00, 0x262113, 0xffff00, 0xffff80, 0xa6a600, 0xa6a653, 0x808000, 0x808040,
    0x4c4c00, 0x4c4c26, 0x262600, 0x262613, 0xbfff00, 0xdfff80, 0x7ca600, 0x91a653,
    0x608000, 0x708040, 0x394c00, 0x434c26, 0x1d2600, 0x212613, 0x80ff00, 0xbfff80,
    0x53a600, 0x7ca653, 0x408000, 0x608040, 0x264c00, 0x394c26, 0x132600, 0x1d2613,
    0x40ff00, 0x9fff80, 0x29a600, 0x68a653, 0x208000, 0x508040, 0x134c00, 0x304c26,
    0x0a2600, 0x182613, 0x00ff00, 0x80ff80, 0x00a600, 0x53a653, 0x008000, 0x408040,
    0x004c00, 0x264c26, 0x002600, 0x132613, 0x00ff40, 0x80ff9f, 0x00a629, 0x53a668,
    0x008020, 0x408050, 0x004c13, 0x264c30, 0x00260a, 0x132618, 0x00ff80, 0x80ffbf,
    0x00a653, 0x53a67c, 0x008040, 0x408060, 0x004c26, 0x264c39, 0x002613, 0x13261d,
    0x00ffbf, 0x80ffdf, 0x00a67c, 0x53a691, 0x008060, 0x408070, 0x004c39, 0x264c43,
    0x00261d, 0x132621, 0x00ffff, 0x80ffff, 0x00a6a6, 0x53a6a6, 0x008080, 0x408080,
    0x004c4c, 0x264c4c, 0x002626, 0x132626, 0x00bfff, 0x80dfff, 0x007ca6, 0x5391a6,
    0x006080, 0x407080, 0x00394c, 0x26434c, 0x001d26, 0x132126, 0x0080ff, 0x80bfff,
    0x0053a6, 0x537ca6, 0x004080, 0x406080, 0x00264c, 0x26394c, 0x001326, 0x131d26,
    0x0040ff, 0x809fff, 0x0029a6, 0x5368a6, 0x002080, 0x405080, 0x00134c, 0x26304c,
    0x000a26, 0x131826, 0x0000ff, 0x8080ff, 0x0000a6, 0x5353a6, 0x000080, 0x404080,
    0x00004c, 0x26264c, 0x000026, 0x131326, 0x4000ff, 0x9f80ff, 0x2900a6, 0x6853a6,
    0x200080, 0x504080, 0x13004c, 0x30264c, 0x0a0026, 0x181326, 0x8000ff, 0xbf80ff,
    0x5300a6, 0x7c53a6, 0x400080, 0x604080, 0x26004c, 0x39264c, 0x130026, 0x1d1326,
    0xbf00ff, 0xdf80ff, 0x7c00a6, 0x9153a6, 0x600080, 0x704080, 0x39004c, 0x43264c,
    0x1d0026, 0x211326, 0xff00ff, 0xff80ff, 0xa600a6, 0xa653a6, 0x800080, 0x804080,
    0x4c004c, 0x4c264c, 0x260026, 0x261326, 0xff00bf, 0xff80df, 0xa6007c, 0xa65391,
    0x800060, 0x804070, 0x4c0039, 0x4c2643, 0x26001d, 0x261321, 0xff0080, 0xff80bf,
    0xa60053, 0xa6537c, 0x800040, 0x804060, 0x4c0026, 0x4c2639, 0x260013, 0x26131d,
    0xff0040, 0xff809f, 0xa60029, 0xa65368, 0x800020, 0x804050, 0x4c0013, 0x4c2630,
    0x26000a, 0x261318, 0x545454, 0x767676, 0x989898, 0xbbbbbb, 0xdddddd, 0xffffff,
};

}  // namespace

// The mask keeps any int inside the table; for example, -1 becomes 255.
int layer_palette_color(int index) { return kLayerPalette[static_cast<unsigned>(index) & 0xff]; }
