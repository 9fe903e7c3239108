/*
 * Paints the menu button itself and tracks its pressed and menu-open states. Qt's mouse, focus and
 * palette events go to handlers that set is_pressed and is_menu_open and call update(), and each
 * paint hands a DrawItemStruct to DrawItem. A left press that IsMenuClick accepts runs the popup
 * below the button and posts the chosen entry's id to menu_owner. Other left presses only mark the
 * button pressed, and a click reaches the parent as a sent command through the connection made in
 * Create.
 */
#include "app/ui/cool_btn.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "app/ui/command_event.h"
#include "app/ui/draw_context.h"
#include "app/ui/resources.h"

namespace {

// Magenta marks the background pixels of the face picture.
const QRgb kMagenta = qRgb(255, 0, 255);

// A copy of the face with every magenta pixel replaced.
QImage ReplaceMagenta(const QImage& face, QRgb replacement) {
  // Converting to ARGB32 makes every scanline an array of QRgb. The comparison masks off alpha, so
  // only the colour decides a match.
  QImage copy = face.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < copy.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(copy.scanLine(y));
    for (int x = 0; x < copy.width(); ++x)
      if ((row[x] & 0x00FFFFFF) == (kMagenta & 0x00FFFFFF)) row[x] = replacement;
  }
  return copy;
}

}  // namespace

CCoolBtn::CCoolBtn(QWidget* parent) : QPushButton(parent) {}

bool CCoolBtn::Create(const QString& caption, const PixelRect& rect, QWidget* parent, int id) {
  menu_owner = parent;
  setParent(parent);
  setText(caption);
  setGeometry(rect.ToQRect());
  // Each click is sent synchronously to whatever the parent is at click time, carrying the id
  // given here.
  connect(this, &QPushButton::clicked, this, [this, id] {
    if (parentWidget()) SendCommand(parentWidget(), id);
  });
  show();
  return true;
}

bool CCoolBtn::AppendMenuEntry(unsigned flags, int command_id, const QString& text) {
  QAction* action = nullptr;
  if (flags & MF_SEPARATOR) {
    // A separator carries no data, so choosing one never yields a command id.
    action = popup_menu.addSeparator();
  } else {
    action = popup_menu.addAction(text);
    action->setData(command_id);
  }
  const bool appended = action != nullptr;
  // Once set, this flag stays set. Until then, IsMenuClick refuses every press, so the button acts
  // as a plain push button.
  has_menu_entries = has_menu_entries || appended;
  return appended;
}

bool CCoolBtn::LoadFace() {
  face_bitmap = LoadBitmap(IDB_HELP_FACE);
  if (!face_bitmap.isNull()) {
    face_info = FaceInfo{face_bitmap.width(), face_bitmap.height()};
    face_images = ReplaceMagenta(face_bitmap, qRgba(0, 0, 0, 0));
    disabled_face = ReplaceMagenta(face_bitmap, qRgb(255, 255, 255));
  }
  has_face_bitmap = true;
  return has_face_bitmap;
}

void CCoolBtn::DrawItem(const DrawItemStruct& item) {
  if (item.control_type != ODT_BUTTON) return;
  DrawContext dc(*item.dc, palette());
  // p is 1 while pressed. It shifts the content rectangle, the face and the arrow tip one pixel
  // down and right.
  const int p = is_pressed ? 1 : 0;
  const bool disabled = item.item_state & ODS_DISABLED;
  const PixelRect r = item.item_rect;
  // 0x0B has its lowest bit set, so frame_bit is true and the area a always sits one pixel inside
  // r.
  const bool frame_bit = (BS_OWNERDRAW & 1) != 0;

  const QFont gui_font = font();
  dc.FillSolidRect(r, dc.GetSysColor(SysColor::kBtnFace));

  PixelRect a = r;
  if (frame_bit) a.Deflate(1);

  PixelRect c = a;
  c.Deflate(4);
  if (!is_menu_open) c.Offset(p, p);
  // Example: for a 100 x 24 button, r is {0,0,100,24}, a is {1,1,99,23}, and c becomes {5,5,79,19}
  // when not pressed, leaving 16 pixels for the arrow part.
  c.right -= 16;

  // A pressed button with its menu closed shows only the black frames, not the raised push-button
  // frame.
  if (p == 0 || is_menu_open) dc.DrawPushButtonFrame(a);

  // Because frame_bit is true, the outer black frame appears whenever the button is enabled. The
  // inner frame is added only while pressed with the menu closed.
  if ((frame_bit || p == 1) && !disabled) {
    dc.FrameRect(r, Qt::black);
    if (p == 1 && !is_menu_open) dc.FrameRect(a, Qt::black);
  }

  // The focus rectangle is drawn while focused or pressed and hidden while the menu is open.
  if (((item.item_state & ODS_FOCUS) || p == 1) && !is_menu_open) dc.DrawFocusRect(c);
  // A focus-only draw inverts the rectangle once more: together with the
  // draw above it cancels out.
  if ((item.item_action & ODA_FOCUS) && !is_menu_open) dc.DrawFocusRect(c);

  if (has_face_bitmap) {
    if (!disabled) {
      // The face is drawn at a fixed offset from the button's corner, moved by p when pressed.
      dc.DrawImage(6 + p, 3 + p, face_images);
    } else {
      dc.DrawDisabledBitmap(6 + p, 6 + p, disabled_face);
    }
  }

  dc.SetFont(gui_font);
  // The caption starts 2 pixels past the face width, which stays 0 when no face was loaded.
  c.left += face_info.width + 2;

  const QString caption = text();
  dc.SetBkModeTransparent();
  dc.SetBkColor(dc.GetSysColor(SysColor::kBtnFace));

  // A disabled caption is drawn once in the window colour one pixel down and right, then again in
  // gray text at its own place, giving an engraved look.
  if (disabled) {
    c.Offset(1, 1);
    dc.SetTextColor(dc.GetSysColor(SysColor::kWindow));
    dc.DrawText(caption, c);
    c.Offset(-1, -1);
    dc.SetTextColor(dc.GetSysColor(SysColor::kGrayText));
  } else {
    dc.SetTextColor(dc.GetSysColor(SysColor::kWindowText));
  }
  dc.DrawText(caption, c);

  // d lies 2 pixels inside a, with its right edge 16 pixels further in. The shadow line at d.right
  // and the highlight line one pixel right of it form the etched divider.
  PixelRect d = a;
  d.Deflate(2);
  d.right -= 16;
  dc.SelectPen(dc.GetSysColor(SysColor::kBtnShadow));
  dc.MoveTo(d.right, d.top);
  dc.LineTo(d.right, d.bottom);
  dc.SelectPen(dc.GetSysColor(SysColor::kBtnHighlight));
  dc.MoveTo(d.right + 1, d.top);
  dc.LineTo(d.right + 1, d.bottom);

  PixelRect arrow{d.right, d.top, d.right + 16, d.bottom};
  // With the 100 x 24 example, d is {3,3,81,21}, so the tip sits at (89, 12) when not pressed.
  const int tip_x = d.right + 8 + p;
  const int tip_y = (d.top + d.bottom) / 2 + p;
  dc.SelectPen(dc.GetSysColor(disabled ? SysColor::kGrayText : SysColor::kWindowText));
  PaintDropTriangle(dc, tip_x, tip_y);

  // While the menu is open, the arrow part is drawn sunken, one pixel larger on each side.
  if (is_menu_open && !disabled) {
    arrow.Inflate(1);
    dc.DrawSunkenOuterEdge(arrow);
  }
}

// A pixel at the tip, with three rows above it, each reaching one pixel further on both sides than
// the row below, so the triangle points down at (x, y).
void CCoolBtn::PaintDropTriangle(DrawContext& dc, int x, int y) {
  dc.SetPixel(x, y, Qt::black);
  for (int i = 0; i < 3; ++i) {
    dc.MoveTo(x - i - 1, y - i - 1);
    dc.LineTo(x + i + 2, y - i - 1);
  }
}

// Both rectangle and point are compared in global coordinates. Any point on the button counts, so
// once entries exist every left press opens the menu.
bool CCoolBtn::IsMenuClick(const QPoint& point) const {
  if (!has_menu_entries) return false;
  const QRect window_rect(mapToGlobal(QPoint(0, 0)), size());
  return window_rect.contains(mapToGlobal(point));
}

void CCoolBtn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  unsigned state = 0;
  if (hasFocus()) state |= ODS_FOCUS;
  if (!isEnabled()) state |= ODS_DISABLED;
  // Every focus change repaints the whole button here, so each paint is a
  // whole draw.
  DrawItem(DrawItemStruct{ODT_BUTTON, state, ODA_DRAWENTIRE, &painter, PixelRect{0, 0, width(), height()}});
}

// Only the left button gets the menu and pressed handling; other buttons keep QPushButton's
// default behaviour.
void CCoolBtn::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    OnLButtonDown(event);
  } else {
    QPushButton::mousePressEvent(event);
  }
}

void CCoolBtn::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    OnLButtonUp(event);
  } else {
    QPushButton::mouseReleaseEvent(event);
  }
}

void CCoolBtn::mouseMoveEvent(QMouseEvent* event) { OnMouseMove(event); }

void CCoolBtn::focusInEvent(QFocusEvent* event) { OnSetFocus(event); }

void CCoolBtn::focusOutEvent(QFocusEvent* event) { OnKillFocus(event); }

void CCoolBtn::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) {
    OnSysColorChange(event);
  } else {
    QPushButton::changeEvent(event);
  }
}

void CCoolBtn::OnLButtonDown(QMouseEvent* event) {
  // A press while is_menu_open is set only clears the flag and repaints.
  if (is_menu_open) {
    is_menu_open = false;
    update();
    return;
  }
  if (IsMenuClick(event->position().toPoint())) {
    is_menu_open = true;
    update();
    // exec blocks until the menu closes. The menu's top-left corner is placed at the button's
    // bottom-left corner.
    QAction* chosen = popup_menu.exec(mapToGlobal(QPoint(0, height())));
    is_menu_open = false;
    // The command is posted, not sent, so it runs after the menu is gone and this handler has
    // returned.
    if (chosen && menu_owner) PostCommand(menu_owner, chosen->data().toInt());
  } else {
    is_pressed = true;
  }
  update();
  // The base handler still sees every left press, so QPushButton's own press state stays in step.
  QPushButton::mousePressEvent(event);
}

void CCoolBtn::OnLButtonUp(QMouseEvent* event) {
  if (is_pressed) {
    is_pressed = false;
    releaseMouse();
    update();
  }
  QPushButton::mouseReleaseEvent(event);
}

void CCoolBtn::OnMouseMove(QMouseEvent* event) {
  // Moving the pointer off the button while pressed cancels the pressed look. widgetAt checks the
  // topmost widget under the pointer.
  if (is_pressed && QApplication::widgetAt(event->globalPosition().toPoint()) != this) {
    is_pressed = false;
    releaseMouse();
    update();
  }
  QPushButton::mouseMoveEvent(event);
}

void CCoolBtn::OnSetFocus(QFocusEvent* event) {
  QPushButton::focusInEvent(event);
  // Repainting on focus gain draws the focus rectangle.
  update();
}

void CCoolBtn::OnKillFocus(QFocusEvent* event) { QPushButton::focusOutEvent(event); }

// The palette changed, so the button repaints with the new system colours.
void CCoolBtn::OnSysColorChange(QEvent* event) {
  QPushButton::changeEvent(event);
  update();
}
