// A rectangle as the drawing code reasons about it: right and bottom lie
// just outside, so the width is right - left and rectangles that touch share
// no pixel.
#pragma once

#include <QRect>

struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  void Deflate(int d) {
    left += d;
    top += d;
    right -= d;
    bottom -= d;
  }
  void Inflate(int d) { Deflate(-d); }
  void Offset(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  QRect ToQRect() const { return QRect(left, top, Width(), Height()); }

  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};
