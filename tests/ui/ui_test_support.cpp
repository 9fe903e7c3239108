/*
 * Provides fakes for the file dialog, message boxes and URL opener that hand back a preset answer
 * and record what they were asked. ModalSteps is a timer-driven queue of steps that acts on popup
 * menus and modal dialogs while the test is blocked in their event loops. The remaining helpers
 * send a bare left-button press and write PNG images or raw bytes to disk, creating the parent
 * directory first. The ModalSteps timer runs from construction on and only ever looks at the front
 * step, so a step never runs before the steps queued ahead of it have found their widgets.
 */
#include "ui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

// Each call overwrites the recorded filters and suffix, so only the last call's arguments can be
// checked.
QString FakeFiles::GetOpenFileName(const QStringList& filters, const QString& default_suffix) {
  last_filters = filters;
  last_suffix = default_suffix;
  return answer;
}

void FakeMessages::ShowMessage(QWidget*, const QString& text, const QString& caption) {
  messages << caption + "|" + text;
}

// Every question gets the same answer_yes, so a test that needs different answers must change it
// between questions.
bool FakeMessages::AskYesNo(QWidget*, const QString& text, const QString& caption) {
  questions << caption + "|" + text;
  return answer_yes;
}

// Always reports success, so the code under test never meets a failed open here.
bool FakeOpener::OpenUrl(const QUrl& url) {
  urls << url;
  return true;
}

ModalSteps::ModalSteps() {
  timer_.setInterval(20);
  // Polls every 20 ms. If the front step's widget is not there yet, the tick returns and the same
  // step is tried again on the next tick.
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (steps_.empty()) return;
    QWidget* widget = steps_.front().find();
    if (!widget) return;
    // The act is copied out before pop_front destroys the step. Popping before act runs means an
    // act that opens another modal loop, where this timer keeps firing, cannot run the same step
    // twice.
    const Act act = steps_.front().act;
    steps_.pop_front();
    act(widget);
  });
  timer_.start();
}

void ModalSteps::Then(Find find, Act act) { steps_.push_back(Step{std::move(find), std::move(act)}); }

QWidget* ModalSteps::Popup() { return QApplication::activePopupWidget(); }

QWidget* ModalSteps::Modal() { return QApplication::activeModalWidget(); }

void ModalSteps::ChooseEntry(QWidget* widget, const QString& text) {
  auto* menu = qobject_cast<QMenu*>(widget);
  // QFAIL only returns from this function, so the widget is closed first to end the modal loop and
  // let the blocked test go on and report the failure.
  if (!menu) {
    widget->close();
    QFAIL("no menu is open");
  }
  for (QAction* action : menu->actions()) {
    if (action->text() != text) continue;
    // Clicks the centre of the entry's rectangle, as a user would, so the menu triggers the action
    // and closes itself.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    return;
  }
  menu->close();
  QFAIL(qPrintable("no menu entry " + text));
}

void PressLeft(QWidget* widget, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(widget, &press);
}

QString WriteImage(const QString& path, int width, int height, const QColor& color) {
  QDir().mkpath(QFileInfo(path).path());
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  if (!image.save(path, "PNG")) qFatal("cannot write %s", qPrintable(path));
  return path;
}

QString WriteDrawing(const QString& path, int width, int height) {
  QDir().mkpath(QFileInfo(path).path());
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  // For a 120×90 drawing the black block covers columns 30 to 89 and rows 22 to 66, because 90 × 3
  // / 4 truncates to 67.
  for (int y = height / 4; y < height * 3 / 4; ++y)
    for (int x = width / 4; x < width * 3 / 4; ++x) image.setPixel(x, y, qRgb(0, 0, 0));
  if (!image.save(path, "PNG")) qFatal("cannot write %s", qPrintable(path));
  return path;
}

QString WriteBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  // A short write fails just like a failed open; qFatal ends the whole test run rather than only
  // this test.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
  return path;
}
