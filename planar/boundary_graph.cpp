#include "planar/boundary_graph.h"

#include <bit>
#include <new>

namespace {

using Index = std::size_t;

// The pixel edges at a grid point, as bits.
constexpr unsigned kNorth = 1, kEast = 2, kSouth = 4, kWest = 8;

unsigned boundary_edges(const RegionMap& map, GridPoint v) {
  const std::int32_t ne = map.at(v.x, v.y), nw = map.at(v.x - 1, v.y);
  const std::int32_t sw = map.at(v.x - 1, v.y - 1), se = map.at(v.x, v.y - 1);
  return (nw != ne ? kNorth : 0) | (ne != se ? kEast : 0) | (sw != se ? kSouth : 0) | (nw != sw ? kWest : 0);
}

// The edge through which a walk in direction `d` arrives at a grid point.
unsigned edge_arriving(StepDirection d) {
  switch (d) {
    case StepDirection::kRight: return kWest;
    case StepDirection::kUp: return kSouth;
    case StepDirection::kLeft: return kEast;
    case StepDirection::kDown: return kNorth;
  }
  return 0;
}

StepDirection direction_of(unsigned edge) {
  switch (edge) {
    case kEast: return StepDirection::kRight;
    case kNorth: return StepDirection::kUp;
    case kWest: return StepDirection::kLeft;
    default: return StepDirection::kDown;
  }
}

bool is_node(const RegionMap& map, GridPoint v, unsigned edges) {
  const int degree = std::popcount(edges);
  return degree == 3 || (degree == 4 && map.link(v.x, v.y) == CornerLink::kNone);
}

// The edge a walk leaves by after arriving through `arrival` at a point
// that is no node: the other edge, or at a connected diagonal the edge on
// the same side of the link.
unsigned partner_edge(const RegionMap& map, GridPoint v, unsigned edges, unsigned arrival) {
  if (std::popcount(edges) == 2) return edges & ~arrival;
  // A rising link (north-east to south-west) leaves the north-west pixel
  // between the north and west edges, the south-east one between south and
  // east; a falling link the other two.
  if (map.link(v.x, v.y) == CornerLink::kRising) {
    switch (arrival) {
      case kNorth: return kWest;
      case kWest: return kNorth;
      case kSouth: return kEast;
      default: return kSouth;
    }
  }
  switch (arrival) {
    case kNorth: return kEast;
    case kEast: return kNorth;
    case kSouth: return kWest;
    default: return kSouth;
  }
}

struct Walker {
  const RegionMap& map;
  BoundaryGraph& graph;
  std::vector<bool> horizontal_seen;  // edge (x, y)-(x + 1, y) at y * width + x
  std::vector<bool> vertical_seen;    // edge (x, y)-(x, y + 1) at y * (width + 1) + x

  std::vector<bool>::reference seen(GridPoint v, StepDirection d) {
    const Index w = static_cast<Index>(map.width);
    switch (d) {
      case StepDirection::kRight: return horizontal_seen[static_cast<Index>(v.y) * w + static_cast<Index>(v.x)];
      case StepDirection::kLeft: return horizontal_seen[static_cast<Index>(v.y) * w + static_cast<Index>(v.x - 1)];
      case StepDirection::kUp: return vertical_seen[static_cast<Index>(v.y) * (w + 1) + static_cast<Index>(v.x)];
      case StepDirection::kDown: return vertical_seen[static_cast<Index>(v.y - 1) * (w + 1) + static_cast<Index>(v.x)];
    }
    return horizontal_seen[0];
  }

  // The regions left and right of a step from v in direction d.
  void sides(GridPoint v, StepDirection d, std::int32_t* left, std::int32_t* right) const {
    switch (d) {
      case StepDirection::kRight:
        *left = map.at(v.x, v.y);
        *right = map.at(v.x, v.y - 1);
        return;
      case StepDirection::kUp:
        *left = map.at(v.x - 1, v.y);
        *right = map.at(v.x, v.y);
        return;
      case StepDirection::kLeft:
        *left = map.at(v.x - 1, v.y - 1);
        *right = map.at(v.x - 1, v.y);
        return;
      case StepDirection::kDown:
        *left = map.at(v.x, v.y - 1);
        *right = map.at(v.x - 1, v.y - 1);
        return;
    }
  }

  // Walks from `start` in direction `d` to the next node, or around a loop
  // back to the first edge.
  void walk(GridPoint start, StepDirection d) {
    BoundaryChain chain;
    chain.start = start;
    chain.first_step = static_cast<std::int64_t>(graph.steps.size());
    chain.first_link = static_cast<std::int64_t>(graph.link_points.size());
    sides(start, d, &chain.left, &chain.right);
    GridPoint p = start;
    for (;;) {
      seen(p, d) = true;
      graph.steps.push_back(d);
      ++chain.steps;
      const GridPoint q = step_from(p, d);
      chain.twice_area += static_cast<std::int64_t>(p.x) * q.y - static_cast<std::int64_t>(q.x) * p.y;
      p = q;
      const unsigned edges = boundary_edges(map, p);
      if (is_node(map, p, edges)) break;
      if (std::popcount(edges) == 4) {
        graph.link_points.push_back(chain.steps);
        ++chain.links;
      }
      d = direction_of(partner_edge(map, p, edges, edge_arriving(d)));
      if (seen(p, d)) {
        chain.closed = true;
        break;
      }
    }
    graph.chains.push_back(chain);
  }
};

}  // namespace

GridPoint step_from(GridPoint p, StepDirection d) {
  switch (d) {
    case StepDirection::kRight: return {p.x + 1, p.y};
    case StepDirection::kUp: return {p.x, p.y + 1};
    case StepDirection::kLeft: return {p.x - 1, p.y};
    case StepDirection::kDown: return {p.x, p.y - 1};
  }
  return p;
}

GridPoint BoundaryChain::end(const std::vector<StepDirection>& all_steps) const {
  GridPoint p = start;
  for (std::int32_t i = 0; i < steps; ++i) p = step_from(p, all_steps[static_cast<Index>(first_step + i)]);
  return p;
}

bool build_boundary_graph(const RegionMap& map, BoundaryGraph* graph) {
  try {
    *graph = BoundaryGraph{};
    const Index w = static_cast<Index>(map.width), h = static_cast<Index>(map.height);
    Walker walker{map, *graph, std::vector<bool>(w * (h + 1)), std::vector<bool>((w + 1) * h)};
    // Chains between nodes first, each walked from the first of its ends
    // met; what is left are loops.
    for (std::int32_t y = 0; y <= map.height; ++y) {
      for (std::int32_t x = 0; x <= map.width; ++x) {
        const GridPoint v{x, y};
        const unsigned edges = boundary_edges(map, v);
        if (!is_node(map, v, edges)) continue;
        for (const unsigned edge : {kNorth, kEast, kSouth, kWest}) {
          if (!(edges & edge)) continue;
          const StepDirection d = direction_of(edge);
          if (!walker.seen(v, d)) walker.walk(v, d);
        }
      }
    }
    // Every loop has a horizontal edge.
    for (std::int32_t y = 0; y <= map.height; ++y) {
      for (std::int32_t x = 0; x < map.width; ++x) {
        if (map.at(x, y) == map.at(x, y - 1)) continue;
        if (!walker.seen({x, y}, StepDirection::kRight)) walker.walk({x, y}, StepDirection::kRight);
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    *graph = BoundaryGraph{};
    return false;
  }
}

std::vector<GridPoint> chain_points(const BoundaryGraph& graph, const BoundaryChain& chain) {
  std::vector<GridPoint> points;
  points.reserve(static_cast<Index>(chain.steps) + 1);
  GridPoint p = chain.start;
  points.push_back(p);
  for (std::int32_t i = 0; i < chain.steps; ++i) {
    p = step_from(p, graph.steps[static_cast<Index>(chain.first_step + i)]);
    points.push_back(p);
  }
  return points;
}
