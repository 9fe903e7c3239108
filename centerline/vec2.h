// A point or direction in the plane, in pixels, with the few operations the
// stroke geometry needs.
#pragma once

#include <cmath>

struct Vec2 {
  double x = 0;
  double y = 0;
};

inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
inline Vec2 operator*(double s, Vec2 a) { return {a.x * s, a.y * s}; }
inline double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
inline double length(Vec2 a) { return std::sqrt(dot(a, a)); }
inline double distance(Vec2 a, Vec2 b) { return length(a - b); }
// The unit vector along `a`, or (0, 0) for a vector too short to have one.
inline Vec2 normalized(Vec2 a) {
  const double l = length(a);
  return l > 1e-12 ? Vec2{a.x / l, a.y / l} : Vec2{0, 0};
}
inline Vec2 perpendicular(Vec2 a) { return {-a.y, a.x}; }
