#include "centerline/joined_graph.h"

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <utility>

void move_to_grid(const InkGrid& part, const InkGrid& whole, SkeletonGraph& graph) {
  const auto part_stride = static_cast<std::size_t>(part.stride());
  const auto whole_stride = static_cast<std::size_t>(whole.stride());
  // Row r and column c of the part are row r + rows and column c + columns
  // of the whole.
  const auto rows = static_cast<std::size_t>(part.bottom - whole.bottom);
  const auto columns = static_cast<std::size_t>(part.left - whole.left);
  const auto moved = [&](std::size_t cell) {
    return (cell / part_stride + rows) * whole_stride + cell % part_stride + columns;
  };
  for (SkeletonNode& node : graph.nodes) {
    for (std::size_t& cell : node.cells) cell = moved(cell);
  }
  for (SkeletonEdge& edge : graph.edges) {
    for (std::size_t& cell : edge.cells) cell = moved(cell);
  }
}

SkeletonGraph joined_graphs(std::vector<SkeletonGraph> graphs) {
  // A scan of the whole grid finds each node at its first cell, and walks
  // the edges from each node in turn (each edge from the node it leaves),
  // then the loops without nodes in the order of their first cells. Within
  // one group both orders are those of the group's own scan.
  struct NodeAt {
    std::size_t first_cell;
    std::size_t graph;
    int id;
  };
  std::vector<NodeAt> node_order;
  for (std::size_t g = 0; g < graphs.size(); ++g) {
    for (std::size_t n = 0; n < graphs[g].nodes.size(); ++n) {
      node_order.push_back({graphs[g].nodes[n].cells.front(), g, static_cast<int>(n)});
    }
  }
  std::sort(node_order.begin(), node_order.end(),
            [](const NodeAt& a, const NodeAt& b) { return a.first_cell < b.first_cell; });
  std::vector<std::vector<int>> node_ids(graphs.size());
  for (std::size_t g = 0; g < graphs.size(); ++g) node_ids[g].resize(graphs[g].nodes.size());
  for (std::size_t k = 0; k < node_order.size(); ++k) {
    node_ids[node_order[k].graph][static_cast<std::size_t>(node_order[k].id)] = static_cast<int>(k);
  }

  struct EdgeAt {
    bool loop;
    std::size_t key;  // the new number of the node it leaves, or a loop's first cell
    std::size_t graph;
    int id;
  };
  std::vector<EdgeAt> edge_order;
  for (std::size_t g = 0; g < graphs.size(); ++g) {
    for (std::size_t e = 0; e < graphs[g].edges.size(); ++e) {
      const SkeletonEdge& edge = graphs[g].edges[e];
      const bool loop = edge.from < 0;
      const std::size_t key =
          loop ? edge.cells.front() : static_cast<std::size_t>(node_ids[g][static_cast<std::size_t>(edge.from)]);
      edge_order.push_back({loop, key, g, static_cast<int>(e)});
    }
  }
  std::sort(edge_order.begin(), edge_order.end(), [](const EdgeAt& a, const EdgeAt& b) {
    return std::tie(a.loop, a.key, a.graph, a.id) < std::tie(b.loop, b.key, b.graph, b.id);
  });
  std::vector<std::vector<int>> edge_ids(graphs.size());
  for (std::size_t g = 0; g < graphs.size(); ++g) edge_ids[g].resize(graphs[g].edges.size());
  for (std::size_t k = 0; k < edge_order.size(); ++k) {
    edge_ids[edge_order[k].graph][static_cast<std::size_t>(edge_order[k].id)] = static_cast<int>(k);
  }

  SkeletonGraph joined;
  joined.nodes.reserve(node_order.size());
  for (const NodeAt& at : node_order) {
    SkeletonNode& node = graphs[at.graph].nodes[static_cast<std::size_t>(at.id)];
    for (int& e : node.edges) e = edge_ids[at.graph][static_cast<std::size_t>(e)];
    joined.nodes.push_back(std::move(node));
  }
  joined.edges.reserve(edge_order.size());
  for (const EdgeAt& at : edge_order) {
    SkeletonEdge& edge = graphs[at.graph].edges[static_cast<std::size_t>(at.id)];
    const std::vector<int>& ids = node_ids[at.graph];
    if (edge.from >= 0) edge.from = ids[static_cast<std::size_t>(edge.from)];
    if (edge.to >= 0) edge.to = ids[static_cast<std::size_t>(edge.to)];
    joined.edges.push_back(std::move(edge));
  }
  return joined;
}
