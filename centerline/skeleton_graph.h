// The skeleton as a graph: nodes where lines end or meet, edges along the
// chains of skeleton cells between them, and the clean-up that makes one
// edge per drawn line: spurs cut off, junctions that the thinning split in
// two (a thick X becomes two Y's) joined again, clusters of crossings closer
// together than a couple of pen widths joined into one where the lines run
// straight across them, the forks that narrow points make short of their
// tips cut back to a corner, and nodes where only two edges meet dissolved
// into one edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "centerline/distance_transform.h"
#include "centerline/ink_grid.h"
#include "centerline/vec2.h"

struct SkeletonNode {
  std::vector<std::size_t> cells;
  std::vector<int> edges;  // an edge from the node to itself is listed twice
  double x = 0, y = 0;     // the mean of the cells' centres
  double radius = 0;       // the largest distance to the background among the cells
  double reach = 0;        // around the centre, the skeleton is the junction's, not its lines'
  bool removed = false;
};

// Cells run from node `from` to node `to`, both ends' own cells included.
// A loop without nodes has from = to = -1 and starts where it ends.
struct SkeletonEdge {
  std::vector<std::size_t> cells;
  int from = -1;
  int to = -1;
  bool removed = false;
};

struct SkeletonGraph {
  std::vector<SkeletonNode> nodes;
  std::vector<SkeletonEdge> edges;
};

// The graph of the skeleton cells (1 in `skeleton`, laid out like the
// grid, which the walk uses for its marks); `squared_distance` gives the
// nodes' radii.
SkeletonGraph skeleton_graph(const InkGrid& grid, std::vector<std::uint8_t> skeleton,
                             const SquaredDistances& squared_distance);

// Branches at a junction continue one another when their directions are
// within this angle (40 degrees) of a straight line.
inline const double kContinuationCosine = 0.766;

// Where an edge meets a node: the edge and which of its ends (0 at `from`,
// 1 at `to`).
struct EdgeEnd {
  int edge = -1;
  int end = 0;
};

// The edge ends at a node; a loop through the node gives both its ends.
std::vector<EdgeEnd> ends_at(const SkeletonGraph& graph, int node);

// The cells of an edge from `from` to `to`, or the other way round.
std::vector<std::size_t> oriented_cells(const SkeletonGraph& graph, int edge, bool forward);

inline Vec2 cell_centre(const InkGrid& grid, std::size_t cell) { return {grid.x_of(cell) + 0.5, grid.y_of(cell) + 0.5}; }

// Where a branch leaves its node: its first cell outside the node's reach,
// and the unit direction it leaves in, from its cells just beyond.
struct BranchLine {
  Vec2 at;
  Vec2 direction;
};
BranchLine branch_line(const InkGrid& grid, const SkeletonGraph& graph, const SkeletonNode& node, EdgeEnd end);
Vec2 branch_direction(const InkGrid& grid, const SkeletonGraph& graph, const SkeletonNode& node, EdgeEnd end);

// The pairs of branches (indexes into `lines`) that continue one another
// best. A pairing costs each pair the angle by which one branch turns into
// the other against the largest turn allowed, and each branch left alone
// more than all the pairs' turns together: among the pairings with the most
// pairs the straightest wins. (Two lines crossing at a shallow angle bend
// a little each; one nearly straight pair would leave the other two
// alone.) Finding the best pairing rather than the straightest pair first
// matters where crossings lie close together: one greedy choice can force
// a bad second. Branches
// whose starts lie more than `apart` from each other must also head for
// each other, not merely run the same way. With more than ten branches the
// straightest pairs are taken first; `stop_unless`, when given, is asked of
// each pair so taken, and the first it refuses ends the pairing (returned
// last), for a caller that needs every pair to pass.
using PairCheck = std::function<bool(std::size_t, std::size_t)>;
std::vector<std::pair<std::size_t, std::size_t>> best_pairing(const std::vector<BranchLine>& lines, double apart,
                                                              const PairCheck& stop_unless = {});

// Length of an edge along its cells, in pixels.
double edge_length(const InkGrid& grid, const SkeletonEdge& edge);

int live_degree(const SkeletonGraph& graph, int node);

// Cuts branches that end freely and stick out of the line they leave by
// less than `spur_widths` times that line's width, shortest first, so that
// of the two forks at a square end only one goes; dissolves the nodes left
// with two edges.
void prune_spurs(const InkGrid& grid, SkeletonGraph& graph, double spur_widths);

// Joins junctions whose connecting edge is no longer than the sum of their
// radii: the one crossing that the thinning drew as two forks. At a shallow
// crossing the forks lie further apart; two three-way junctions up to
// about two and a half times that far apart are joined too, unless at
// either of them the other two branches run straight through (a T, whose
// stem the connecting edge is: the bar of an H).
void merge_close_junctions(const InkGrid& grid, SkeletonGraph& graph);

// Joins junctions whose connecting edges are no longer than `span_radii`
// times the sum of their radii into one: where crossings lie closer together
// than a couple of pen widths the skeleton between them bends from one to
// the next and says little about where the lines run. The edges between a
// cluster's junctions are dropped, and the lines through it are paired by
// their directions outside it. A cluster is joined only where every line
// runs straight across it (each branch pairs with one it heads for, at most
// one left over that merges into another's ink); curves that share ink and
// rings of crossings round a hole keep their junctions.
void merge_junction_clusters(const InkGrid& grid, SkeletonGraph& graph, double span_radii);

// Where a line turns back at a narrow angle (the point of a star), its two
// sides share ink for a while before the tip, and the skeleton draws them
// as a fork whose stem ends at the tip: freely, or on a line that crosses
// the tip (whose two branches there run straight through). Such a stem is
// cut: the two sides, joined at the fork, then make one line with a corner,
// which the corner finder places where the sides meet. A stem is taken for
// a shared tip when the sides leave the fork within 60 degrees of each
// other, the stem leaves it the opposite way, and it is no longer than two
// lines of the fork's width stay merged at that angle; a Y whose stem is a
// line of its own is longer.
void cut_shared_tips(const InkGrid& grid, SkeletonGraph& graph);

// Joins the two edges at every node with exactly two.
void dissolve_two_way_nodes(SkeletonGraph& graph);
