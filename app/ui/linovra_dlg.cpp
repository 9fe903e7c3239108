/*
 * Runs the main dialog, built from kMainDialogTemplate, with typed members bound to the template's
 * ids. The edit fields are plain QLineEdits found by id, and DoDataExchange copies them to and
 * from input_path and output_folder. OnCommand dispatches button and menu ids through a table.
 * OnConvert fills a ConversionRequest and hands it to run_conversion with a DialogConversionHost.
 * That host sends messages, questions and folder opening through UiServices, and calls back
 * RefreshRequest so the request picks up the current fields. Afterwards the request's paths are
 * copied back into the dialog.
 */
#include "app/ui/linovra_dlg.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QUrl>

#include "app/conversion.h"
#include "app/ui/about_dlg.h"
#include "app/ui/resources.h"

namespace {

// The caption of the conversion's plain messages.
const char* const kMessageCaption = "Linovra";

// Uses the local file-name encoding, so a path survives the round trip between QString and
// std::string.
std::string ToPath(const QString& text) { return QFile::encodeName(text).toStdString(); }
QString FromPath(const std::string& path) { return QFile::decodeName(path.c_str()); }

}  // namespace

class DialogConversionHost : public ConversionHost {
 public:
  explicit DialogConversionHost(CLinovraDlg& dialog) : dialog_(dialog) {}

  void show_message(const std::string& text) override {
    // The message is decoded with the file-name encoding, while the caption is taken as UTF-8.
    dialog_.services_.messages.ShowMessage(&dialog_, FromPath(text), QString::fromUtf8(kMessageCaption));
  }
  bool ask_yes_no(const std::string& text, const std::string& caption) override {
    return dialog_.services_.messages.AskYesNo(&dialog_, FromPath(text), QString::fromUtf8(caption));
  }
  void open_folder(const std::string& folder) override {
    dialog_.services_.desktop.OpenUrl(QUrl::fromLocalFile(FromPath(folder)));
  }
  void refresh_request(ConversionRequest& request) override { dialog_.RefreshRequest(request); }

 private:
  CLinovraDlg& dialog_;
};

CLinovraDlg::CLinovraDlg(QWidget* parent, UiServices& services)
    : TemplateDialog(kMainDialogTemplate, parent),
      services_(services),
      app_icon(LoadIcon(IDR_MAINFRAME)),
      output_type_list(this),
      color_type_list(this),
      preview(this),
      scale_box(this),
      menu_button(this) {
  // Pairs each template id with the member control that stands for it.
  const BoundControl bound[] = {
      {IDC_OUTPUT_TYPE, &output_type_list}, {IDC_COLOR_TYPE, &color_type_list}, {IDC_PREVIEW, &preview},
      {IDC_SCALE, &scale_box},              {IDC_MENU_BUTTON, &menu_button},
  };
  CreateControls(bound);
}

void CLinovraDlg::DoDataExchange(bool save_and_validate) {
  // True copies each edit's text into its string; false writes the string into the edit.
  auto exchange_text = [save_and_validate, this](int id, QString& value) {
    auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id));
    if (save_and_validate) {
      value = edit->text();
    } else {
      edit->setText(value);
    }
  };
  exchange_text(IDC_INPUT_PATH, input_path);
  exchange_text(IDC_OUTPUT_FOLDER, output_folder);
}

bool CLinovraDlg::OnInitDialog() {
  TemplateDialog::OnInitDialog();

  const QString about = LoadString(IDS_ABOUTBOX);
  if (!about.isEmpty()) {
    system_menu.addSeparator();
    // The action's data carries the command id that contextMenuEvent passes on to OnSysCommand.
    system_menu.addAction(about)->setData(ABOUT_SYSCOMMAND_ID);
  }

  setWindowIcon(app_icon);

  // Index 0 selects each list's first entry, for example "SVG File(s)" and "1:1".
  output_type_list.setCurrentIndex(0);
  color_type_list.setCurrentIndex(0);
  scale_box.setCurrentIndex(0);

  menu_button.SetMenuOwner(this);
  menu_button.LoadFace();
  menu_button.AppendMenuEntry(MF_STRING, ID_MENU_HELP, LoadString(IDS_MENU_HELP));
  menu_button.AppendMenuEntry(MF_STRING, ID_MENU_ABOUT, LoadString(IDS_MENU_ABOUT));
  menu_button.AppendMenuEntry(MF_SEPARATOR, -1, QString());
  // Done last, once the controls exist and hold their initial values, so OpenInput's writes to the
  // edits are not overwritten.
  if (!start_image.isEmpty()) OpenInput(start_image);
  return true;
}

void CLinovraDlg::OnCommand(int id) {
  static constexpr struct {
    int id;
    void (CLinovraDlg::*handler)();
  } kCommands[] = {
      {IDC_CONVERT, &CLinovraDlg::OnConvert},
      {IDC_BROWSE_INPUT, &CLinovraDlg::OnBrowseInput},
      {ID_MENU_HELP, &CLinovraDlg::OnHelpCommand},
      {ID_MENU_ABOUT, &CLinovraDlg::OnAboutCommand},
  };
  // Ids missing from the table, such as IDCANCEL and IDC_BROWSE_OUTPUT, go to the base class.
  for (const auto& command : kCommands) {
    if (command.id == id) {
      (this->*command.handler)();
      return;
    }
  }
  TemplateDialog::OnCommand(id);
}

void CLinovraDlg::contextMenuEvent(QContextMenuEvent* event) {
  // The menu stays empty, and no context menu appears, when the About string is missing.
  if (system_menu.isEmpty()) return;
  if (QAction* chosen = system_menu.exec(event->globalPos())) OnSysCommand(chosen->data().toInt());
}

void CLinovraDlg::OnSysCommand(int command_id) {
  // The low four bits are ignored, so any id that differs from ABOUT_SYSCOMMAND_ID only in those
  // bits opens About.
  if ((command_id & 0xFFF0) != ABOUT_SYSCOMMAND_ID) return;
  CAboutDlg about(this);
  about.DoModal();
}

void CLinovraDlg::OnBrowseInput() {
  const QStringList filters = {QStringLiteral("Image Files (*.bmp *.jpg *.tif *.png *.gif)"),
                               QStringLiteral("All Files (*)")};
  const QString path = services_.files.GetOpenFileName(filters, QStringLiteral("bmp"));
  // An empty path means the file dialog was cancelled.
  if (path.isEmpty()) return;
  OpenInput(path);
}

void CLinovraDlg::OpenInput(const QString& path) {
  input_path = path;
  output_folder = path;
  preview.LoadPreview(path);
  const qsizetype slash = output_folder.lastIndexOf(QLatin1Char('/'));
  // The slash is kept: "/home/u/pic.png" gives "/home/u/". A path without a slash stays whole.
  if (slash >= 0) output_folder.truncate(slash + 1);
  DoDataExchange(false);
  // Filled separately because it is not part of DoDataExchange. It is empty after a refused or
  // failed load.
  qobject_cast<QLineEdit*>(GetDlgItem(IDC_IMAGE_SIZE))->setText(preview.size_text);
}

void CLinovraDlg::OnConvert() {
  ConversionRequest request;
  request.input_path = ToPath(input_path);
  request.output_folder = ToPath(output_folder);
  // This is the scale text as chosen or typed, such as "1:4". The list indices are read later, in
  // RefreshRequest.
  request.scale_text = scale_box.currentText().toStdString();
  DialogConversionHost host(*this);
  run_conversion(request, preview.image, host);
  input_path = FromPath(request.input_path);
  output_folder = FromPath(request.output_folder);
  // A box closing over the dialog repaints nothing here, so show the
  // converted image now.
  preview.update();
}

void CLinovraDlg::RefreshRequest(ConversionRequest& request) {
  // Storing first lets text typed into the edits after browsing reach the request.
  DoDataExchange(true);
  request.input_path = ToPath(input_path);
  request.output_folder = ToPath(output_folder);
  request.output_type = output_type_list.currentIndex();
  request.color_mode = color_type_list.currentIndex();
}

void CLinovraDlg::OnHelpCommand() {
  const QString program_folder = QCoreApplication::applicationDirPath();
  // The help file beside the program; without it the manual that the
  // package installs, or that a build made beside the program. Opening a
  // missing file could make the desktop complain; with none of them there
  // is no message.
  const QString candidates[] = {
      program_folder + QStringLiteral("/Quorlis.chm"),
      QDir::cleanPath(program_folder + QStringLiteral("/" LINOVRA_MANUAL_FROM_PROGRAM)),
      program_folder + QStringLiteral("/manual.html"),
  };
  // The first candidate that exists is opened; the rest are not tried.
  for (const QString& help : candidates) {
    if (!QFileInfo::exists(help)) continue;
    services_.desktop.OpenUrl(QUrl::fromLocalFile(help));
    return;
  }
}

void CLinovraDlg::OnAboutCommand() {
  CAboutDlg about(this);
  about.DoModal();
}
