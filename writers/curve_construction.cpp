#include "writers/curve_construction.h"

#include <cmath>

namespace {

// Pixel units; traced coordinates are a few thousand at most, so rounding
// stays far below this while any real difference in shape does not.
constexpr double kTolerance = 1e-6;

potrace_dpoint_t operator-(potrace_dpoint_t p, potrace_dpoint_t q) { return {p.x - q.x, p.y - q.y}; }
potrace_dpoint_t operator+(potrace_dpoint_t p, potrace_dpoint_t q) { return {p.x + q.x, p.y + q.y}; }
potrace_dpoint_t operator*(double f, potrace_dpoint_t p) { return {f * p.x, f * p.y}; }
double cross(potrace_dpoint_t p, potrace_dpoint_t q) { return p.x * q.y - p.y * q.x; }
double dot(potrace_dpoint_t p, potrace_dpoint_t q) { return p.x * q.x + p.y * q.y; }
double length(potrace_dpoint_t p) { return std::hypot(p.x, p.y); }

bool near(potrace_dpoint_t p, potrace_dpoint_t q) { return length(p - q) <= kTolerance; }

potrace_dpoint_t segment_start(const potrace_curve_t& curve, int i) { return curve.c[(i + curve.n - 1) % curve.n][2]; }

// The corner point and bend factor of a Bezier segment from S to E: the two
// tangent lines S->c0 and E->c1 meet at the corner point K, and each control
// point lies the fraction a of the way from its end point to K.
bool derive_bend(potrace_dpoint_t s, potrace_dpoint_t c0, potrace_dpoint_t c1, potrace_dpoint_t e,
                 potrace_dpoint_t* corner, double* bend) {
  const potrace_dpoint_t d0 = c0 - s;
  const potrace_dpoint_t d1 = c1 - e;
  const double denominator = cross(d0, d1);
  if (length(d0) <= kTolerance || length(d1) <= kTolerance) return false;
  if (std::fabs(denominator) <= 1e-9 * length(d0) * length(d1)) return false;
  const double t = cross(e - s, d1) / denominator;
  const double u = cross(e - s, d0) / denominator;
  if (t <= 0 || u <= 0) return false;
  *corner = s + t * d0;
  *bend = (1 / t + 1 / u) / 2;
  return true;
}

}  // namespace

std::vector<std::array<potrace_dpoint_t, 3>> control_points(const CurveConstruction& data, const int* tags) {
  const int n = static_cast<int>(data.corner.size());
  std::vector<potrace_dpoint_t> end(n);
  for (int i = 0; i < n; ++i) {
    const potrace_dpoint_t k = data.corner[i];
    end[i] = k + data.split[i] * (data.corner[(i + 1) % n] - k);
  }
  std::vector<std::array<potrace_dpoint_t, 3>> points(n);
  for (int i = 0; i < n; ++i) {
    const potrace_dpoint_t k = data.corner[i];
    const potrace_dpoint_t s = end[(i + n - 1) % n];
    const potrace_dpoint_t e = end[i];
    if (tags[i] == POTRACE_CORNER) {
      points[i] = {potrace_dpoint_t{0, 0}, k, e};
    } else {
      points[i] = {s + data.bend[i] * (k - s), e + data.bend[i] * (k - e), e};
    }
  }
  return points;
}

std::optional<CurveConstruction> derive_curve_construction(const potrace_curve_t& curve) {
  const int n = curve.n;
  CurveConstruction data;
  data.corner.resize(n);
  data.bend.assign(n, 0.0);
  data.split.resize(n);
  for (int i = 0; i < n; ++i) {
    if (curve.tag[i] == POTRACE_CORNER) {
      data.corner[i] = curve.c[i][1];
    } else if (!derive_bend(segment_start(curve, i), curve.c[i][0], curve.c[i][1], curve.c[i][2], &data.corner[i],
                            &data.bend[i])) {
      return std::nullopt;
    }
  }
  for (int i = 0; i < n; ++i) {
    const potrace_dpoint_t edge = data.corner[(i + 1) % n] - data.corner[i];
    const double edge_length = length(edge);
    if (edge_length <= kTolerance) return std::nullopt;
    double split = dot(curve.c[i][2] - data.corner[i], edge) / (edge_length * edge_length);
    if (std::fabs(split - 0.5) * edge_length <= kTolerance) split = 0.5;
    if (split < 0 || split > 1) return std::nullopt;
    data.split[i] = split;
  }
  const std::vector<std::array<potrace_dpoint_t, 3>> rebuilt = control_points(data, curve.tag);
  for (int i = 0; i < n; ++i) {
    const bool first_matches = curve.tag[i] == POTRACE_CORNER || near(rebuilt[i][0], curve.c[i][0]);
    if (!first_matches || !near(rebuilt[i][1], curve.c[i][1]) || !near(rebuilt[i][2], curve.c[i][2])) {
      return std::nullopt;
    }
  }
  return data;
}
