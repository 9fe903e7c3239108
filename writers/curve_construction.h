// The construction data of a traced curve: per segment i its corner point
// K_i, bend factor a_i and split fraction b_i. Segment i ends at
// E_i = K_i + b_i (K_{i+1} - K_i) (K_n = K_0) and starts where segment i - 1
// ends; a corner runs straight through K_i, a Bezier segment has the control
// points S_i + a_i (K_i - S_i) and E_i + a_i (K_i - E_i).
#pragma once

#include <array>
#include <optional>
#include <vector>

#include <potracelib.h>

struct CurveConstruction {
  std::vector<potrace_dpoint_t> corner;
  std::vector<double> bend;
  std::vector<double> split;
};

// The tracing library keeps this data to itself, so it is recovered from the
// control points. Returns nothing unless the recovered data reproduces every
// control point of the curve to within a millionth of a pixel: parallel or
// degenerate tangents, a bend factor that differs between the two control
// points of a segment, or an end point off the edge between its corners
// leave the curve to the plain coding. A split within that tolerance of 0.5
// is taken as exactly 0.5, the value the compact coding spells shortest.
std::optional<CurveConstruction> derive_curve_construction(const potrace_curve_t& curve);

// The control points that the construction data describes, in the library's
// layout (c[i][0], c[i][1], c[i][2]; c[i][0] of a corner is left unset).
std::vector<std::array<potrace_dpoint_t, 3>> control_points(const CurveConstruction& data, const int* tags);
