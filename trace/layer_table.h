// The colour layers of a colour-layer run beyond the first, one slot per
// palette index, and the fixed layer palette that presets layer colours and
// gives the DXF writer its colour numbers. Both are process-wide; the table
// holds layers only while a colour-layer run writes its page.
#pragma once

#include <array>

#include "trace/path_list.h"

class LayerTable {
 public:
  static constexpr int kSlots = 256;

  // The slot must be empty; the table owns the layer from now on.
  void store(int index, TracedLayer layer);
  // Shows in an empty slot a list that the run holds elsewhere (the same
  // outlines in another colour); its owner must outlive the page.
  void show(int index, PathList list);
  // The list in a slot, or null when the slot is empty.
  const PathList* slot(int index) const;
  // Releases every layer with its trace result and empties the slots. A
  // colour-layer run calls it at its start (when the table is already empty)
  // and at its end.
  void release();
  bool all_empty() const;

 private:
  std::array<TracedLayer, kSlots> layers_;
  std::array<PathList, kSlots> views_;
  std::array<bool, kSlots> shown_{};
};

extern LayerTable layer_table;

// 0xRRGGBB of layer palette entry `index`, 0 to 255.
int layer_palette_color(int index);
