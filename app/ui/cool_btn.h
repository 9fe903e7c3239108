// The menu button: a push button that carries a small face picture, its
// caption and a drop-down arrow part behind an etched line, all painted by
// DrawItem. A left click anywhere on it opens its menu right below it; the
// entry chosen reaches the menu owner as a posted CommandEvent.
#pragma once

#include <QImage>
#include <QMenu>
#include <QPushButton>

#include "app/ui/pixel_rect.h"

class DrawContext;
class QPainter;

// The button type of an owner-drawn button; its lowest bit asks for the
// one-pixel black frame.
constexpr unsigned BS_OWNERDRAW = 0x0B;

constexpr int ODT_BUTTON = 4;
constexpr unsigned ODS_DISABLED = 0x0004;
constexpr unsigned ODS_FOCUS = 0x0010;
constexpr unsigned ODA_DRAWENTIRE = 0x0001;
constexpr unsigned ODA_FOCUS = 0x0004;

constexpr unsigned MF_STRING = 0x0000;
constexpr unsigned MF_SEPARATOR = 0x0800;

// One paint request.
struct DrawItemStruct {
  int control_type;
  unsigned item_state;
  unsigned item_action;
  QPainter* dc;
  PixelRect item_rect;
};

class CCoolBtn : public QPushButton {
  Q_OBJECT

 public:
  explicit CCoolBtn(QWidget* parent = nullptr);

  // Makes the button a child of `parent`, which also receives its menu
  // commands and, as command `id`, its clicks.
  bool Create(const QString& caption, const PixelRect& rect, QWidget* parent, int id);
  void SetMenuOwner(QWidget* owner) { menu_owner = owner; }
  // A text entry (MF_STRING) or a separator (MF_SEPARATOR).
  bool AppendMenuEntry(unsigned flags, int command_id, const QString& text);
  bool LoadFace();
  void DrawItem(const DrawItemStruct& item);

  bool IsPressed() const { return is_pressed; }
  bool IsMenuOpen() const { return is_menu_open; }
  bool HasMenuEntries() const { return has_menu_entries; }
  QMenu& PopupMenu() { return popup_menu; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct FaceInfo {
    int width = 0;
    int height = 0;
  };

  void OnLButtonDown(QMouseEvent* event);
  void OnLButtonUp(QMouseEvent* event);
  void OnMouseMove(QMouseEvent* event);
  void OnSetFocus(QFocusEvent* event);
  void OnKillFocus(QFocusEvent* event);
  void OnSysColorChange(QEvent* event);
  bool IsMenuClick(const QPoint& point) const;
  void PaintDropTriangle(DrawContext& dc, int x, int y);

  QMenu popup_menu;
  QImage face_bitmap;
  QImage face_images;  // the face with its magenta background made transparent
  bool is_pressed = false;
  bool is_menu_open = false;
  bool has_menu_entries = false;
  bool has_face_bitmap = false;
  FaceInfo face_info;
  QWidget* menu_owner = nullptr;
  QImage disabled_face;  // the face with magenta turned white
};
