// The operations an owner-drawn control paints with, over QPainter: solid
// fills and one-pixel frames, the raised push-button frame, the sunken edge,
// the inverting dotted focus rectangle, the embossed look of a disabled
// bitmap, a current pen with lines that leave out their end pixel, and text
// centred in a box. The colours of a control's parts come from its palette.
#pragma once

#include <QColor>
#include <QPoint>

#include "app/ui/pixel_rect.h"

class QFont;
class QImage;
class QPainter;
class QPalette;
class QString;

enum class SysColor { kBtnFace, kBtnShadow, kBtnHighlight, kWindow, kWindowText, kGrayText };

QColor GetSysColor(const QPalette& palette, SysColor color);

class DrawContext {
 public:
  DrawContext(QPainter& painter, const QPalette& palette);
  DrawContext(const DrawContext&) = delete;
  DrawContext& operator=(const DrawContext&) = delete;
  ~DrawContext();

  QColor GetSysColor(SysColor color) const;

  void FillSolidRect(const PixelRect& rect, const QColor& color);
  // A one-pixel frame just inside the rectangle.
  void FrameRect(const PixelRect& rect, const QColor& color);
  // A raised push button: two bevels, light above and left, dark below and
  // right, the inside filled with the button face.
  void DrawPushButtonFrame(const PixelRect& rect);
  // One bevel, dark above and left, light below and right.
  void DrawSunkenOuterEdge(const PixelRect& rect);
  // Inverts every other pixel of the rectangle's outline, so that drawing it
  // twice leaves the picture as it was.
  void DrawFocusRect(const PixelRect& rect);
  // Draws an image at its own size, its transparent pixels left out.
  void DrawImage(int x, int y, const QImage& image);
  // The embossed look of a disabled bitmap: its dark pixels in the highlight
  // colour one pixel down and right, then in the shadow colour in place.
  void DrawDisabledBitmap(int x, int y, const QImage& bitmap);

  void SetPixel(int x, int y, const QColor& color);
  void SelectPen(const QColor& color);
  void MoveTo(int x, int y);
  // A one-pixel line in the pen's colour from the current position up to,
  // but not including, (x, y), which becomes the current position.
  void LineTo(int x, int y);

  void SetFont(const QFont& font);
  void SetBkModeTransparent();
  void SetBkColor(const QColor& color);
  void SetTextColor(const QColor& color);
  // One line, centred across and down, '&' marking a mnemonic.
  void DrawText(const QString& text, const PixelRect& rect);

 private:
  QPainter& painter_;
  const QPalette& palette_;
  QColor pen_;
  QPoint position_;
  QColor text_color_;
};
