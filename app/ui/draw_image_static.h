// The preview: shows the input image scaled to fit with its proportions
// kept, on white. It owns the image that a conversion works on, so loading
// a file here is what selects the image to convert.
#pragma once

#include <QFrame>
#include <QString>

#include "app/ui/pixel_rect.h"
#include "imaging/image.h"

class CDrawImageStatic : public QFrame {
  Q_OBJECT

 public:
  explicit CDrawImageStatic(QWidget* parent = nullptr);

  // Loads the file into `image` and sets `size_text`. A path containing
  // ".ppm" (in any case) is refused; a refused or failed load keeps the
  // previous picture and leaves `size_text` empty.
  void LoadPreview(QString path);

  Image image;
  // "<width> x <height>" of the last successful load; empty after a failed
  // or refused one.
  QString size_text;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Where an image of the given size is drawn in the client rectangle: fitted
// with its proportions, the leftover split into two equal margins by integer
// division (so an odd leftover draws one pixel more than the fitted size).
PixelRect PreviewTargetRect(uint32_t image_width, uint32_t image_height, const PixelRect& client);
