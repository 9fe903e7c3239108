/*
 * Desktop implementations of the file-open dialog, the message boxes and the URL opener, one
 * static instance each, bundled by SystemUiServices.
 */
#include "app/ui/ui_services.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace {

class SystemFileOpenDialog : public FileOpenDialog {
 public:
  QString GetOpenFileName(const QStringList& filters, const QString& default_suffix) override {
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(default_suffix);
    // A cancelled dialog, or one accepted without a selection, gives an empty text; ExistingFile
    // lets only files that exist be chosen.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
  }
};

class SystemMessageBoxes : public MessageBoxes {
 public:
  void ShowMessage(QWidget* owner, const QString& text, const QString& caption) override {
    // Every message shows the warning icon, whatever its text.
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, owner);
    box.exec();
  }
  bool AskYesNo(QWidget* owner, const QString& text, const QString& caption) override {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
    // Yes is the default, so Enter answers Yes; No, Escape or closing the box returns false.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
  }
};

class SystemDesktopOpener : public DesktopOpener {
 public:
  bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

}  // namespace

// The instances are function-local statics, built on the first call; every call returns the same
// bundle.
UiServices& SystemUiServices() {
  static SystemFileOpenDialog files;
  static SystemMessageBoxes messages;
  static SystemDesktopOpener desktop;
  static UiServices services{files, messages, desktop};
  return services;
}
