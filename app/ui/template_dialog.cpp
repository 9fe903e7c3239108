/*
 * Builds a dialog's widgets from a DialogTemplate and gives it the keyboard and command behaviour
 * of a classic dialog. CreateControls walks the template's controls in order, takes the member
 * widget bound to an id or makes and owns a new one, places it in dialog units, records it by id
 * and chains the tab order. setVisible runs OnInitDialog once, on the first show. Button clicks
 * and dialog keys go out through SendCommand, and a CommandEvent reaching event() is handed to
 * OnCommand, which routes IDOK and IDCANCEL to OnOK and OnCancel. Key presses on the dialog itself
 * come through keyPressEvent, and those on each control come through eventFilter; both end in
 * HandleDialogKey.
 */
#include "app/ui/template_dialog.h"

#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include "app/ui/command_event.h"
#include "app/ui/resources.h"

namespace {

// Icons show at their own size whatever room the template gives them.
constexpr int kIconSize = 32;

// The three kinds that MakeControl turns into a QPushButton.
bool IsPushButton(ControlKind kind) {
  return kind == ControlKind::kPushButton || kind == ControlKind::kDefPushButton ||
         kind == ControlKind::kOwnerDrawButton;
}

// Kinds that may hold the keyboard focus; SetUpControl gives every other kind NoFocus, so labels,
// pictures and frames are never reached by Tab or by a click.
bool TakesFocus(ControlKind kind) {
  return IsPushButton(kind) || kind == ControlKind::kEdit || kind == ControlKind::kDropList ||
         kind == ControlKind::kDropDown;
}

}  // namespace

// CustomizeWindowHint turns off the default decorations, so only a title, a window menu and a
// close button are asked for. template_ keeps a reference, so the template must outlive the
// dialog.
TemplateDialog::TemplateDialog(const DialogTemplate& dialog_template, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowCloseButtonHint),
      template_(dialog_template) {}

TemplateDialog::~TemplateDialog() = default;

int TemplateDialog::DoModal() { return exec(); }

// Linear search in template order; if two controls share an id, the first one made is returned.
// IDC_STATIC controls are never recorded, so they are never found here.
QWidget* TemplateDialog::GetDlgItem(int id) const {
  for (const auto& [control_id, widget] : controls_by_id_)
    if (control_id == id) return widget;
  return nullptr;
}

void TemplateDialog::setVisible(bool visible) {
  // initialized_ is set before OnInitDialog runs, so a show from inside OnInitDialog does not
  // start the initialisation again. The controls are filled before QDialog makes the window
  // visible.
  if (visible && !initialized_) {
    initialized_ = true;
    if (OnInitDialog() && first_tab_stop_) first_tab_stop_->setFocus(Qt::OtherFocusReason);
  }
  QDialog::setVisible(visible);
}

void TemplateDialog::CreateControls(std::span<const BoundControl> bound) {
  // Font first: the base units, and so every size and position below, are derived from it.
  const QFont font = DialogFont(template_.point_size);
  setFont(font);
  setWindowTitle(QString::fromUtf8(template_.caption));
  const DialogBaseUnits units = GetDialogBaseUnits(font);
  const QSize size = MapDialogRect(units, 0, 0, template_.cx, template_.cy).size();
  // Only a template with a sizing border gives a window the user can resize.
  if (template_.sizing_border) {
    resize(size);
  } else {
    setFixedSize(size);
  }

  QWidget* previous_tab_stop = nullptr;
  for (const ControlTemplate& control : template_.controls) {
    QWidget* widget = nullptr;
    // When several bound entries share the id, the last one wins. A control whose id is IDC_STATIC
    // is always made here, even when a bound entry carries that id.
    for (const BoundControl& b : bound)
      if (b.id == control.id && control.id != IDC_STATIC) widget = b.widget;
    if (!widget) widget = MakeControl(control);
    SetUpControl(widget, control, units);
    if (control.id != IDC_STATIC) controls_by_id_.emplace_back(control.id, widget);
    // Controls without kTabStop stay out of the tab chain and can never be the first focus.
    if (!(control.style & kTabStop)) continue;
    if (previous_tab_stop) setTabOrder(previous_tab_stop, widget);
    previous_tab_stop = widget;
    // A hidden tab stop still joins the chain, but it cannot take the first focus.
    if (!first_tab_stop_ && !(control.style & kHidden)) first_tab_stop_ = widget;
  }
}

// Each widget has the dialog as its Qt parent and is also held in owned_controls_, which deletes
// it when the dialog is destroyed.
QWidget* TemplateDialog::MakeControl(const ControlTemplate& control) {
  std::unique_ptr<QWidget> widget;
  switch (control.kind) {
    case ControlKind::kPushButton:
    case ControlKind::kDefPushButton:
    case ControlKind::kOwnerDrawButton:
      widget = std::make_unique<QPushButton>(this);
      break;
    case ControlKind::kEdit:
      widget = std::make_unique<QLineEdit>(this);
      break;
    case ControlKind::kLabel:
    case ControlKind::kBitmap:
    case ControlKind::kIcon:
      widget = std::make_unique<QLabel>(this);
      break;
    case ControlKind::kDropList:
    case ControlKind::kDropDown:
      widget = std::make_unique<QComboBox>(this);
      break;
    case ControlKind::kSunkenRule:
    case ControlKind::kWhiteFrame:
      widget = std::make_unique<QFrame>(this);
      break;
  }
  owned_controls_.push_back(std::move(widget));
  return owned_controls_.back().get();
}

// The widget's real class, not the template kind, chooses the branch, so a bound member widget is
// set up by what it is.
void TemplateDialog::SetUpControl(QWidget* widget, const ControlTemplate& control, const DialogBaseUnits& units) {
  const QString text = QString::fromUtf8(control.text);
  QRect geometry = MapDialogRect(units, control.x, control.y, control.cx, control.cy);

  if (auto* button = qobject_cast<QPushButton*>(widget)) {
    button->setText(text);
    // No button becomes the default on its own: Enter follows the dialog's
    // rules instead.
    button->setAutoDefault(false);
    // Only kDefPushButton becomes default; HandleDialogKey looks for that flag when Enter meets no
    // focused button.
    button->setDefault(control.kind == ControlKind::kDefPushButton);
    const int id = control.id;
    // The id is captured by value, so each button sends its own control id as the command.
    connect(button, &QPushButton::clicked, this, [this, id] { SendCommand(this, id); });
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(text);
    edit->setReadOnly(control.style & kReadOnly);
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    combo->setEditable(control.kind == ControlKind::kDropDown);
    if (combo->isEditable()) {
      // Typed text stays as typed: no completion, nothing added to the list.
      combo->setCompleter(nullptr);
      combo->setInsertPolicy(QComboBox::NoInsert);
      // Keys typed into an editable box go to its inner line edit, not to the combo, so the filter
      // must sit there too for Enter and Escape to work.
      combo->lineEdit()->installEventFilter(this);
    }
    for (const char* item : control.items) combo->addItem(QString::fromUtf8(item));
    // The template's height includes the dropped list; closed, the box is
    // as high as its text needs.
    geometry.setHeight(combo->sizeHint().height());
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    if (control.kind == ControlKind::kBitmap) {
      label->setPixmap(QPixmap::fromImage(LoadBitmap(control.picture)));
      // Pictures keep their own size; a null bitmap gives an empty pixmap and a 0 x 0 control.
      geometry.setSize(label->pixmap().size());
    } else if (control.kind == ControlKind::kIcon) {
      label->setPixmap(LoadIcon(control.picture).pixmap(kIconSize, kIconSize));
      geometry.setSize(QSize(kIconSize, kIconSize));
    } else {
      // Plain text, so template text is never read as rich text.
      label->setTextFormat(Qt::PlainText);
      label->setText(text);
    }
  } else if (auto* frame = qobject_cast<QFrame*>(widget)) {
    frame->setFrameStyle(control.kind == ControlKind::kSunkenRule ? QFrame::HLine | QFrame::Sunken
                                                                  : QFrame::Panel | QFrame::Sunken);
  }

  widget->setGeometry(geometry);
  if (!TakesFocus(control.kind)) {
    widget->setFocusPolicy(Qt::NoFocus);
  } else {
    // A tab stop is reached by Tab and by click (StrongFocus); any other focusable control only by
    // click.
    widget->setFocusPolicy(control.style & kTabStop ? Qt::StrongFocus : Qt::ClickFocus);
  }
  if (control.style & kHidden) widget->hide();
  // Every control is filtered, so a dialog key is handled before the control sees it; this is how
  // Enter in a line edit can press the default button.
  widget->installEventFilter(this);
}

void TemplateDialog::DoDataExchange(bool) {}

bool TemplateDialog::OnInitDialog() {
  // The base initialisation copies the members into the controls and asks for the first tab stop
  // to get the focus.
  DoDataExchange(false);
  return true;
}

// Any other id is ignored here; subclasses handle theirs and pass the rest on.
void TemplateDialog::OnCommand(int id) {
  if (id == IDOK) OnOK();
  if (id == IDCANCEL) OnCancel();
}

void TemplateDialog::OnOK() {
  // Members are updated from the controls before the dialog ends, so the caller reads them after
  // DoModal.
  DoDataExchange(true);
  accept();
}

void TemplateDialog::OnCancel() { reject(); }

bool TemplateDialog::event(QEvent* event) {
  if (event->type() == CommandEvent::Type()) {
    OnCommand(static_cast<CommandEvent*>(event)->id());
    return true;
  }
  return QDialog::event(event);
}

bool TemplateDialog::eventFilter(QObject* watched, QEvent* event) {
  // Returning true swallows the key, so the watched control never receives it.
  if (event->type() == QEvent::KeyPress && HandleDialogKey(static_cast<QKeyEvent*>(event))) return true;
  return QDialog::eventFilter(watched, event);
}

void TemplateDialog::keyPressEvent(QKeyEvent* event) {
  if (!HandleDialogKey(event)) QDialog::keyPressEvent(event);
}

bool TemplateDialog::HandleDialogKey(QKeyEvent* event) {
  // Any modifier except the keypad one leaves the key to the control: keypad Enter counts as
  // Enter, while Shift+Enter does not.
  if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  if (event->key() == Qt::Key_Escape) {
    SendCommand(this, IDCANCEL);
    return true;
  }
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
  // First choice: the focused push button, if it is enabled.
  if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && focused->isEnabled()) {
    focused->click();
    return true;
  }
  // Next: the first default button, in template order, that is both visible and enabled.
  for (const auto& [id, widget] : controls_by_id_) {
    auto* button = qobject_cast<QPushButton*>(widget);
    if (button && button->isDefault() && button->isVisible() && button->isEnabled()) {
      button->click();
      return true;
    }
  }
  // Last: IDOK is sent even when the template has no OK button, so Enter is always consumed.
  SendCommand(this, IDOK);
  return true;
}
