/*
 * Shows the input image in a sunken frame. LoadPreview loads into `image` and asks for a repaint.
 * paintEvent draws the frame, then renders the image through the imaging library's Draw into a
 * white RGB32 buffer the size of the contents rectangle, at the place PreviewTargetRect picks, and
 * copies the buffer to the screen.
 */
#include "app/ui/draw_image_static.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include "imaging/scaled_draw.h"

CDrawImageStatic::CDrawImageStatic(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
}

void CDrawImageStatic::LoadPreview(QString path) {
  size_text.clear();
  if (path.toLower().contains(QStringLiteral(".ppm"))) return;
  if (!image.Load(QFile::encodeName(path).toStdString())) return;
  size_text = QString::asprintf("%d x %d", static_cast<int>(image.GetWidth()), static_cast<int>(image.GetHeight()));
  update();
}

PixelRect PreviewTargetRect(uint32_t image_width, uint32_t image_height, const PixelRect& client) {
  const double r = static_cast<double>(image_width) / image_height;
  const int w_client = client.Width();
  const int h_client = client.Height();
  // The client is narrower than the image, so width fills and margins go above and below. For a
  // 200x100 image in a 100x100 client, r = 2, h = 50 and m = 25, which gives {0,25,100,75}.
  if (static_cast<double>(w_client) / h_client < r) {
    const int h = static_cast<int>(w_client / r);
    const int m = (h_client - h) / 2;
    return PixelRect{client.left, client.top + m, client.right, client.bottom - m};
  }
  const int w = static_cast<int>(r * h_client);
  const int m = (w_client - w) / 2;
  return PixelRect{client.left + m, client.top, client.right - m, client.bottom};
}

void CDrawImageStatic::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  const QRect area = contentsRect();
  if (area.isEmpty()) return;
  // Drawn afresh at every paint: no scaled copy is kept.
  QImage client(area.size(), QImage::Format_RGB32);
  client.fill(Qt::white);
  if (image.IsValid()) {
    const PixelRect target =
        PreviewTargetRect(image.GetWidth(), image.GetHeight(), PixelRect{0, 0, area.width(), area.height()});
    PixelCanvas canvas{reinterpret_cast<uint32_t*>(client.bits()), client.width(), client.height(),
                       static_cast<size_t>(client.bytesPerLine()) / 4};
    Draw(image, canvas, target.left, target.top, target.Width(), target.Height(), true);
  }
  painter.drawImage(area.topLeft(), client);
}
