// What the dialog tests share: stand-ins for the desktop (file dialog,
// message boxes, opener) that record what the dialog asked, a driver for the
// menus and modal dialogs that block while a test waits, and small images
// written to disk.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include "app/ui/ui_services.h"

class QWidget;

class FakeFiles : public FileOpenDialog {
 public:
  QString GetOpenFileName(const QStringList& filters, const QString& default_suffix) override;
  QString answer;  // empty: the user cancels
  QStringList last_filters;
  QString last_suffix;
};

class FakeMessages : public MessageBoxes {
 public:
  void ShowMessage(QWidget* owner, const QString& text, const QString& caption) override;
  bool AskYesNo(QWidget* owner, const QString& text, const QString& caption) override;
  bool answer_yes = false;
  QStringList messages;   // "caption|text"
  QStringList questions;  // "caption|text"
};

class FakeOpener : public DesktopOpener {
 public:
  bool OpenUrl(const QUrl& url) override;
  QList<QUrl> urls;
};

// Acts on menus and modal dialogs that block the test: each step waits until
// `find` returns a widget, then runs `act` on it, in the order given.
class ModalSteps : public QObject {
 public:
  using Find = std::function<QWidget*()>;
  using Act = std::function<void(QWidget*)>;
  ModalSteps();
  void Then(Find find, Act act);
  bool Done() const { return steps_.empty(); }

  // The open popup menu, and the modal dialog on top.
  static QWidget* Popup();
  static QWidget* Modal();
  // Clicks the entry with this text in a popup menu.
  static void ChooseEntry(QWidget* menu, const QString& text);

 private:
  struct Step {
    Find find;
    Act act;
  };
  QTimer timer_;
  std::deque<Step> steps_;
};

// A left-button press alone, as the button sees it when the release that
// follows goes to a menu the press opened.
void PressLeft(QWidget* widget, QPoint at);

// A solid image written as PNG whatever the name says.
QString WriteImage(const QString& path, int width, int height, const QColor& color);
// A black block on white: something for a conversion to trace.
QString WriteDrawing(const QString& path, int width, int height);
QString WriteBytes(const QString& path, const QByteArray& bytes);

// The test suites; main runs the ones named on its command line.
std::unique_ptr<QObject> MakeDialogTest();
std::unique_ptr<QObject> MakePreviewTest();
std::unique_ptr<QObject> MakeCoolBtnTest();
std::unique_ptr<QObject> MakeLocaleTest();
