// Dialogs described as data, the way a resource script lists them: each
// control with its id, kind, text, place and size in dialog units. A dialog
// unit follows the dialog font: a quarter of its average character width
// across and an eighth of its height down, so the layout keeps its
// proportions whatever font the system gives.
#pragma once

#include <span>

#include <QFont>
#include <QRect>

// Ids shared by every dialog.
constexpr int IDC_STATIC = -1;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

enum class ControlKind {
  kPushButton,
  kDefPushButton,
  kOwnerDrawButton,
  kEdit,
  kLabel,
  kDropList,  // a combo box whose text can only be picked from its list
  kDropDown,  // a combo box whose text can also be typed
  kSunkenRule,
  kBitmap,  // a picture shown at its own pixel size
  kIcon,
  kWhiteFrame,
};

enum ControlStyle : unsigned {
  kTabStop = 1u << 0,
  kHidden = 1u << 1,
  kReadOnly = 1u << 2,
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;
  int x;
  int y;
  int cx;
  int cy;
  unsigned style = 0;
  std::span<const char* const> items = {};  // list entries of a combo box
  int picture = 0;                          // resource id of a bitmap or icon
};

struct DialogTemplate {
  int id;
  const char* caption;
  int point_size;
  int cx;
  int cy;
  bool sizing_border;
  std::span<const ControlTemplate> controls;
};

struct DialogBaseUnits {
  int char_width;
  int char_height;
};

// The font a template names: the system's sans-serif face at its size.
QFont DialogFont(int point_size);
DialogBaseUnits GetDialogBaseUnits(const QFont& font);
// Dialog units to pixels: x * width / 4 and y * height / 8, each truncated.
QRect MapDialogRect(const DialogBaseUnits& units, int x, int y, int cx, int cy);
