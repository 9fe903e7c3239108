/*
 * Builds a standalone copy of a traced outline list: the paths in one vector, the tags and control
 * points in flat arrays, and the childlist and sibling links pointed at the copies. A layer can
 * then drop its trace state and keep only the outlines. A failed allocation, or a link to a path
 * outside the list, yields null, which keep_outlines_only reports as false.
 */
#include "trace/path_list.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

std::unique_ptr<OutlineCopy> OutlineCopy::of(const potrace_path_t* first) {
  try {
    std::unique_ptr<OutlineCopy> copy(new OutlineCopy);
    // Each original with its place in the list, sorted by address, so that
    // the tree links can be pointed at the copies.
    std::vector<std::pair<const potrace_path_t*, std::size_t>> places;
    std::size_t segments = 0;
    for (const potrace_path_t* path = first; path; path = path->next) {
      places.emplace_back(path, places.size());
      segments += static_cast<std::size_t>(path->curve.n);
    }
    copy->paths_.resize(places.size());
    copy->tags_.resize(segments);
    copy->points_.reset(new potrace_dpoint_t[segments][3]);
    copy->segments_ = segments;
    std::vector<std::pair<const potrace_path_t*, std::size_t>> by_address = places;
    // Sorting by address lets copy_of find an original's list position with a binary search.
    std::sort(by_address.begin(), by_address.end());
    potrace_path_t* const copies = copy->paths_.data();
    bool linked = true;
    const auto copy_of = [&](const potrace_path_t* original) -> potrace_path_t* {
      if (!original) return nullptr;
      const auto at = std::lower_bound(by_address.begin(), by_address.end(),
                                       std::make_pair(original, std::size_t{0}));
      if (at == by_address.end() || at->first != original) {
        linked = false;
        return nullptr;
      }
      return copies + at->second;
    };

    std::size_t segment = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
      const potrace_path_t& from = *places[i].first;
      potrace_path_t& to = copies[i];
      const auto n = static_cast<std::size_t>(from.curve.n);
      to.area = from.area;
      to.sign = from.sign;
      to.curve.n = from.curve.n;
      // Each path's curve points at its own run of segments in the shared arrays, laid out in list
      // order.
      to.curve.tag = copy->tags_.data() + segment;
      to.curve.c = copy->points_.get() + segment;
      if (n > 0) {
        std::memcpy(to.curve.tag, from.curve.tag, n * sizeof *from.curve.tag);
        std::memcpy(to.curve.c, from.curve.c, n * sizeof *from.curve.c);
      }
      // The copies lie in list order, so each next link is simply the following element.
      to.next = i + 1 < places.size() ? copies + i + 1 : nullptr;
      to.childlist = copy_of(from.childlist);
      to.sibling = copy_of(from.sibling);
      // priv is not copied and is left null in the copy.
      to.priv = nullptr;
      segment += n;
    }
    // The library links its trees within the list; a link outside it would
    // lose outlines in the copy.
    if (!linked) return nullptr;
    return copy;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::size_t OutlineCopy::bytes() const {
  // The total counts the object itself and its path, tag and point arrays.
  return sizeof *this + paths_.size() * sizeof(potrace_path_t) + tags_.size() * sizeof(int) +
         segments_ * sizeof(potrace_dpoint_t[3]);
}

bool TracedLayer::keep_outlines_only() {
  // A layer without trace state has nothing to convert. When the copy fails, the state is kept and
  // false is returned.
  if (!state) return true;
  std::unique_ptr<OutlineCopy> copy = OutlineCopy::of(state->plist);
  if (!copy) return false;
  outlines = std::move(copy);
  state.reset();
  return true;
}
