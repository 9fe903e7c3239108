// The colour layers of a colour-layer run beyond the first, one slot per
// palette index, and the fixed layer palette that presets layer colours and
// gives the DXF writer its colour numbers. Both are process-wide; the table
// holds layers only while a colour-layer run writes its page.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "trace/path_list.h"

// A run may trace its layers while the page is written. It marks the slots
// it will fill as expected before the page starts; a writer reading an
// expected slot waits until the run has stored its layer or left it empty,
// and the layer of an expected slot is released as soon as the writer has
// drawn it, so that a page holds only the layers traced and not yet drawn.
// Layers stored without being expected stay until the table is released.
class LayerTable {
 public:
  static constexpr int kSlots = 256;

  // The slot must be empty or expected; the table owns the layer from now
  // on.
  void store(int index, TracedLayer layer);
  // Shows in an empty or expected slot a list that the run holds elsewhere
  // (the same outlines in another colour); its owner must outlive the page.
  void show(int index, PathList list);
  // The list in a slot, or null when the slot is empty; waits while the
  // slot is expected.
  const PathList* slot(int index) const;
  // Hands the list of every slot that holds one to `draw`, in slot order,
  // waiting for expected slots; the layer of an expected slot is released
  // once drawn.
  void draw_layers(const std::function<void(const PathList&)>& draw);
  // Takes the layer out of a slot, which is then empty; waits while the
  // slot is expected.
  TracedLayer take(int index);
  // Releases every layer with its trace result and empties the slots. A
  // colour-layer run calls it at its start (when the table is already empty)
  // and at its end.
  void release();
  bool all_empty() const;

  // The slot will be filled, or left empty, by a run under way.
  void expect(int index);
  // An expected slot stays empty.
  void leave_empty(int index);
  // Ends the filling: every slot still expected is left empty, a layer
  // stored from now on is dropped, and waiting threads go on, so that a
  // page whose run failed, or a run whose page failed, comes to an end.
  // Lasts until the table is released.
  void abandon();
  // Waits, before a tracing thread traces the layer of slot `index`, while
  // the layers waiting to be drawn take more than `bytes` and no reader
  // waits for that slot or a later one. False when the filling was
  // abandoned.
  bool wait_for_room(int index, std::size_t bytes);

 private:
  struct Slot {
    TracedLayer layer;
    PathList view;
    bool filled = false;
    bool expected = false;
    bool streamed = false;  // released once drawn
  };

  // With the lock held: until the slot is no longer expected.
  void wait_until_settled(std::unique_lock<std::mutex>& lock, int index) const;

  std::array<Slot, kSlots> slots_;
  std::size_t waiting_bytes_ = 0;  // layers of expected slots not yet drawn
  bool abandoned_ = false;
  mutable int reader_waits_for_ = -1;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
};

extern LayerTable layer_table;

// 0xRRGGBB of layer palette entry `index`, 0 to 255.
int layer_palette_color(int index);
