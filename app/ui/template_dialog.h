// What every dialog of the program shares: its controls made from a
// template, commands from its buttons and menus dispatched to OnCommand, the
// keys a dialog answers (Enter clicks the focused push button, else the
// default one, else sends OK; Escape sends Cancel), and one initialisation
// just before the dialog first shows, which ends with the keyboard focus on
// the first control with a tab stop.
#pragma once

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <QDialog>

#include "app/ui/dialog_template.h"

class QKeyEvent;

class TemplateDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TemplateDialog(const DialogTemplate& dialog_template, QWidget* parent = nullptr);
  ~TemplateDialog() override;

  // Shows the dialog modally; its result once it has ended.
  int DoModal();
  // The control with this id; null when there is none.
  QWidget* GetDlgItem(int id) const;
  void setVisible(bool visible) override;

 protected:
  struct BoundControl {
    int id;
    QWidget* widget;
  };
  // Makes the template's controls, in tab order. `bound` are the widgets
  // the dialog holds as members; they are placed and filled from the
  // template like the others.
  void CreateControls(std::span<const BoundControl> bound);

  // Copies between controls and members: towards the members when
  // `save_and_validate`, else towards the controls.
  virtual void DoDataExchange(bool save_and_validate);
  // Returns true to have the focus set on the first tab stop.
  virtual bool OnInitDialog();
  virtual void OnCommand(int id);
  virtual void OnOK();
  virtual void OnCancel();

  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* MakeControl(const ControlTemplate& control);
  void SetUpControl(QWidget* widget, const ControlTemplate& control, const DialogBaseUnits& units);
  bool HandleDialogKey(QKeyEvent* event);

  const DialogTemplate& template_;
  std::vector<std::unique_ptr<QWidget>> owned_controls_;
  std::vector<std::pair<int, QWidget*>> controls_by_id_;
  QWidget* first_tab_stop_ = nullptr;
  bool initialized_ = false;
};
