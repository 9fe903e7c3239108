// The main dialog: the input image with its preview and size, the output
// folder, type and scale, and the commands Convert, Cancel and the Help menu
// button (Help and About). About is also on the dialog's context menu, which
// stands in for the window menu that window managers do not let
// applications extend.
#pragma once

#include <QComboBox>
#include <QIcon>
#include <QMenu>
#include <QString>

#include "app/ui/cool_btn.h"
#include "app/ui/draw_image_static.h"
#include "app/ui/template_dialog.h"
#include "app/ui/ui_services.h"

struct ConversionRequest;

class CLinovraDlg : public TemplateDialog {
  Q_OBJECT

 public:
  explicit CLinovraDlg(QWidget* parent = nullptr, UiServices& services = SystemUiServices());

  void OnSysCommand(int command_id);
  void OnBrowseInput();
  // Takes this image as the input, exactly as if it had been browsed.
  void OpenInput(const QString& path);
  // An image to open when the dialog starts (the desktop's "Open with");
  // set before the dialog is shown.
  void SetStartImage(const QString& path) { start_image = path; }
  void OnConvert();
  void OnHelpCommand();
  void OnAboutCommand();

  const QString& InputPath() const { return input_path; }
  const QString& OutputFolder() const { return output_folder; }
  CDrawImageStatic& Preview() { return preview; }
  CCoolBtn& MenuButton() { return menu_button; }
  QMenu& SystemMenu() { return system_menu; }

 protected:
  void DoDataExchange(bool save_and_validate) override;
  bool OnInitDialog() override;
  void OnCommand(int id) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  friend class DialogConversionHost;

  // Stores the edit fields and takes the list selections into the request,
  // once its checks have seen the values stored before.
  void RefreshRequest(ConversionRequest& request);

  UiServices& services_;
  QIcon app_icon;
  QString input_path;
  QString output_folder;
  QString start_image;
  QComboBox output_type_list;
  QComboBox color_type_list;
  CDrawImageStatic preview;
  QComboBox scale_box;
  CCoolBtn menu_button;
  QMenu system_menu;
};
