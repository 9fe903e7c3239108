// What the dialog asks of the desktop: a file to open, messages and
// questions, and opening a file or folder in the program the desktop
// associates with it. The dialog calls these small interfaces so that they
// can be replaced; SystemUiServices gives the real ones.
#pragma once

#include <QString>
#include <QStringList>

class QUrl;
class QWidget;

class FileOpenDialog {
 public:
  virtual ~FileOpenDialog() = default;
  // The chosen file, or an empty text when the user cancels. Each filter is
  // "Name (*.a *.b)".
  virtual QString GetOpenFileName(const QStringList& filters, const QString& default_suffix) = 0;
};

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A message with an OK button.
  virtual void ShowMessage(QWidget* owner, const QString& text, const QString& caption) = 0;
  // A question with Yes and No buttons and no icon; true for Yes.
  virtual bool AskYesNo(QWidget* owner, const QString& text, const QString& caption) = 0;
};

class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  virtual bool OpenUrl(const QUrl& url) = 0;
};

struct UiServices {
  FileOpenDialog& files;
  MessageBoxes& messages;
  DesktopOpener& desktop;
};

UiServices& SystemUiServices();
