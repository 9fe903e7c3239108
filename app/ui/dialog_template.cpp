/*
 * Fonts and dialog-unit arithmetic for dialogs built from templates. The base units come from the
 * font's metrics and are then used to scale template coordinates into pixels.
 */
#include "app/ui/dialog_template.h"

#include <QApplication>
#include <QFontMetrics>

QFont DialogFont(int point_size) {
  QFont font = QApplication::font();
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(point_size);
  return font;
}

DialogBaseUnits GetDialogBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The mean advance of the 52 letters, rounded to the nearest pixel.
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Adding 26 before dividing by 52 rounds to the nearest pixel: a 338-pixel run gives 364 / 52 =
  // 7, and 337 gives 6.
  return DialogBaseUnits{(letters + 26) / 52, metrics.height()};
}

QRect MapDialogRect(const DialogBaseUnits& units, int x, int y, int cx, int cy) {
  // With units {6, 13}, x = 50 maps to 50 * 6 / 4 = 75 and cy = 14 maps to 182 / 8 = 22, the
  // fraction dropped.
  return QRect(x * units.char_width / 4, y * units.char_height / 8, cx * units.char_width / 4,
               cy * units.char_height / 8);
}
