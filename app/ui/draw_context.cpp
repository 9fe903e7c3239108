/*
 * Wraps a borrowed QPainter in a small drawing context. The constructor saves the painter's state
 * and turns off antialiasing so that one-pixel fills land on whole pixels, and the destructor
 * restores that state. Part colours come from the palette's Active group, and grey text from its
 * Disabled group. The pen and current position live in this object rather than the painter, and
 * LineTo plots through SetPixel. The text colour is also kept here and handed to the painter as
 * its pen only when DrawText runs.
 */
#include "app/ui/draw_context.h"

#include <cstdlib>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QString>

namespace {

// A pixel counts as drawn in the embossed look when it is darker than mid
// grey: outlines and symbols, not light fills or the white background.
constexpr int kEmbossedInkBelow = 128;

// The top and left edges stop one pixel short of the far corners, while the bottom and right edges
// run full length, so bottom_right owns the two shared corners. For {0,0,4,3}, the top covers x
// 0..2, the left covers y 0..1, the bottom row is y 2 with x 0..3, and the right column is x 3
// with y 0..2. An empty or inverted rectangle draws nothing.
void DrawBevel(QPainter& painter, const PixelRect& r, const QColor& top_left, const QColor& bottom_right) {
  if (r.Width() <= 0 || r.Height() <= 0) return;
  painter.fillRect(QRect(r.left, r.top, r.Width() - 1, 1), top_left);
  painter.fillRect(QRect(r.left, r.top, 1, r.Height() - 1), top_left);
  painter.fillRect(QRect(r.left, r.bottom - 1, r.Width(), 1), bottom_right);
  painter.fillRect(QRect(r.right - 1, r.top, 1, r.Height()), bottom_right);
}

}  // namespace

QColor GetSysColor(const QPalette& palette, SysColor color) {
  switch (color) {
    case SysColor::kBtnFace:
      return palette.color(QPalette::Active, QPalette::Button);
    case SysColor::kBtnShadow:
      return palette.color(QPalette::Active, QPalette::Dark);
    case SysColor::kBtnHighlight:
      return palette.color(QPalette::Active, QPalette::Light);
    case SysColor::kWindow:
      return palette.color(QPalette::Active, QPalette::Base);
    case SysColor::kWindowText:
      return palette.color(QPalette::Active, QPalette::WindowText);
    case SysColor::kGrayText:
      return palette.color(QPalette::Disabled, QPalette::WindowText);
  }
  // Reached only for a value outside the listed enumerators.
  return Qt::black;
}

DrawContext::DrawContext(QPainter& painter, const QPalette& palette)
    : painter_(painter), palette_(palette), pen_(Qt::black), text_color_(Qt::black) {
  // Every painter change made through this object, such as font, background and pen, is undone by
  // the destructor's restore.
  painter_.save();
  painter_.setRenderHint(QPainter::Antialiasing, false);
}

DrawContext::~DrawContext() { painter_.restore(); }

QColor DrawContext::GetSysColor(SysColor color) const { return ::GetSysColor(palette_, color); }

void DrawContext::FillSolidRect(const PixelRect& rect, const QColor& color) {
  if (rect.Width() > 0 && rect.Height() > 0) painter_.fillRect(rect.ToQRect(), color);
}

void DrawContext::FrameRect(const PixelRect& rect, const QColor& color) { DrawBevel(painter_, rect, color, color); }

void DrawContext::DrawPushButtonFrame(const PixelRect& rect) {
  FillSolidRect(rect, GetSysColor(SysColor::kBtnFace));
  // The outer bevel uses light and Shadow, and the inner bevel uses Midlight and Dark
  // (kBtnShadow), which gives the two-step raised edge.
  DrawBevel(painter_, rect, GetSysColor(SysColor::kBtnHighlight), palette_.color(QPalette::Active, QPalette::Shadow));
  PixelRect inner = rect;
  // For a rectangle less than three pixels across, the inner one is empty and its bevel is
  // skipped.
  inner.Deflate(1);
  DrawBevel(painter_, inner, palette_.color(QPalette::Active, QPalette::Midlight), GetSysColor(SysColor::kBtnShadow));
}

void DrawContext::DrawSunkenOuterEdge(const PixelRect& rect) {
  DrawBevel(painter_, rect, GetSysColor(SysColor::kBtnShadow), GetSysColor(SysColor::kBtnHighlight));
}

void DrawContext::DrawFocusRect(const PixelRect& rect) {
  if (rect.Width() <= 0 || rect.Height() <= 0) return;
  painter_.save();
  // XOR with white inverts every channel, and XOR-ing the same pixel again restores it.
  painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  // The dots sit on the pixels whose coordinates add up to an even number,
  // so a second draw meets exactly the same pixels.
  auto invert = [&](int x, int y) {
    if ((x + y) % 2 == 0) painter_.fillRect(QRect(x, y, 1, 1), Qt::white);
  };
  for (int x = rect.left; x < rect.right; ++x) {
    invert(x, rect.top);
    // A one-pixel-high rectangle would otherwise invert its only row twice, which would cancel it
    // out. The column check below does the same for width.
    if (rect.bottom - 1 != rect.top) invert(x, rect.bottom - 1);
  }
  // Rows and corners are already done by the loop above, so the sides skip the first and last row
  // to avoid inverting a corner twice.
  for (int y = rect.top + 1; y < rect.bottom - 1; ++y) {
    invert(rect.left, y);
    if (rect.right - 1 != rect.left) invert(rect.right - 1, y);
  }
  painter_.restore();
}

void DrawContext::DrawImage(int x, int y, const QImage& image) {
  if (!image.isNull()) painter_.drawImage(QPoint(x, y), image);
}

void DrawContext::DrawDisabledBitmap(int x, int y, const QImage& bitmap) {
  const QColor colors[2] = {GetSysColor(SysColor::kBtnHighlight), GetSysColor(SysColor::kBtnShadow)};
  for (int pass = 0; pass < 2; ++pass) {
    // Pass 0 draws the highlight offset by (1,1), and pass 1 draws the shadow in place on top, so
    // the shadow wins wherever both land.
    const int shift = 1 - pass;
    for (int row = 0; row < bitmap.height(); ++row)
      for (int col = 0; col < bitmap.width(); ++col)
        if (qGray(bitmap.pixel(col, row)) < kEmbossedInkBelow)
          painter_.fillRect(QRect(x + col + shift, y + row + shift, 1, 1), colors[pass]);
  }
}

void DrawContext::SetPixel(int x, int y, const QColor& color) { painter_.fillRect(QRect(x, y, 1, 1), color); }

// The pen affects only LineTo; text uses SetTextColor.
void DrawContext::SelectPen(const QColor& color) { pen_ = color; }

void DrawContext::MoveTo(int x, int y) { position_ = QPoint(x, y); }

// This is Bresenham's algorithm with dy kept negative, and the loop stops before plotting (x, y).
// From (0,0) to (3,1): dx = 3 and dy = -1, so error starts at 2. The loop plots (0,0), then (1,0),
// where the error falls to 0, then steps both ways and plots (2,1), and stops at (3,1). A
// zero-length line plots nothing.
void DrawContext::LineTo(int x, int y) {
  int cx = position_.x();
  int cy = position_.y();
  const int dx = std::abs(x - cx);
  const int dy = -std::abs(y - cy);
  const int sx = cx < x ? 1 : -1;
  const int sy = cy < y ? 1 : -1;
  int error = dx + dy;
  while (cx != x || cy != y) {
    SetPixel(cx, cy, pen_);
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      cx += sx;
    }
    if (twice <= dx) {
      error += dx;
      cy += sy;
    }
  }
  position_ = QPoint(x, y);
}

void DrawContext::SetFont(const QFont& font) { painter_.setFont(font); }

void DrawContext::SetBkModeTransparent() { painter_.setBackgroundMode(Qt::TransparentMode); }

void DrawContext::SetBkColor(const QColor& color) { painter_.setBackground(color); }

void DrawContext::SetTextColor(const QColor& color) { text_color_ = color; }

void DrawContext::DrawText(const QString& text, const PixelRect& rect) {
  // The painter draws text with its pen, so the stored text colour is set just here.
  painter_.setPen(text_color_);
  painter_.drawText(rect.ToQRect(), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text);
}
