// Finds the fitted chains of a boundary graph whose lines come too near
// each other. The chains are flattened as the writers that need straight
// lines flatten them (a corner as its two lines, a cubic as eight chords at
// t = k / 8) and every two pieces that share no end must keep the
// clearance apart: writers round coordinates to at most a tenth of a
// pixel, which moves a point by at most 0.05 in each coordinate, so lines
// that keep 0.15 apart still neither cross nor touch once rounded. Two
// pieces that share an end (along a chain, or at a node) must not fold
// back onto each other; pieces of one chain joined by a run that cannot
// fold however it is rounded (monotone along one axis, turning back across
// it only where its points lie wide apart) are not compared. A map whose
// chains all keep clear has valid polygons for every region.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "planar/boundary_fit.h"
#include "planar/boundary_graph.h"

inline constexpr double kClearance = 0.15;

// The chains too near each other, as pairs (a, b), a <= b (a == b: a chain
// too near itself), each once. Only the chains marked `drawn` take part,
// and only pairs with a chain marked `changed` are compared.
std::vector<std::pair<std::int32_t, std::int32_t>> crowded_chains(const BoundaryGraph& graph,
                                                                  const std::vector<FittedChain>& fitted,
                                                                  const std::vector<bool>& drawn,
                                                                  const std::vector<bool>& changed, int width,
                                                                  int height);

