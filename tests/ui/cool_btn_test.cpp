// The menu button: decisive pixels of its drawing in each state (frame,
// focus dots, face, etched line, arrow and its tip, the sunken arrow part
// while the menu is open), the pressed state and how it ends, and the menu:
// where it opens, what it holds, what a choice sends.
#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "app/ui/command_event.h"
#include "app/ui/cool_btn.h"
#include "ui_test_support.h"

namespace {

// A window that records the commands it receives.
class Owner : public QWidget {
 public:
  QList<int> commands;

 protected:
  bool event(QEvent* event) override {
    if (event->type() != CommandEvent::Type()) return QWidget::event(event);
    commands << static_cast<CommandEvent*>(event)->id();
    return true;
  }
};

// Colours the button is painted with, all different so that each part can
// be told by its colour.
const QRgb kFace = qRgb(200, 200, 200);
const QRgb kText = qRgb(0, 100, 0);
const QRgb kGrayText = qRgb(120, 120, 120);
const QRgb kShadow = qRgb(128, 0, 0);
const QRgb kHighlight = qRgb(255, 255, 200);
const QRgb kDarkShadow = qRgb(40, 40, 40);
const QRgb kLight = qRgb(220, 220, 220);
const QRgb kWindow = qRgb(250, 250, 250);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kFaceInverted = qRgb(55, 55, 55);

// Button 75 x 23: R (0,0)-(75,23), A one pixel inside, the caption box C
// (5,5)-(54,18), the etched line at x 56 and 57 from y 3 to 19, the arrow's
// tip at (64,11).
constexpr int kWidth = 75;
constexpr int kHeight = 23;

struct Probe {
  int x, y;
  QRgb color;
};

struct Harness {
  Owner owner;
  CCoolBtn button;

  explicit Harness(bool with_menu = true) {
    owner.resize(200, 100);
    button.Create("Help", PixelRect{10, 10, 10 + kWidth, 10 + kHeight}, &owner, 1020);
    QPalette palette = button.palette();
    palette.setColor(QPalette::Button, kFace);
    palette.setColor(QPalette::WindowText, kText);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, kGrayText);
    palette.setColor(QPalette::Dark, kShadow);
    palette.setColor(QPalette::Light, kHighlight);
    palette.setColor(QPalette::Shadow, kDarkShadow);
    palette.setColor(QPalette::Midlight, kLight);
    palette.setColor(QPalette::Base, kWindow);
    button.setPalette(palette);
    button.LoadFace();
    if (with_menu) {
      button.AppendMenuEntry(MF_STRING, 32772, "&Help");
      button.AppendMenuEntry(MF_STRING, 32773, "&About");
      button.AppendMenuEntry(MF_SEPARATOR, -1, "");
    }
    owner.show();
  }

  QImage Paint(int control_type, unsigned state, unsigned action) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    button.DrawItem(DrawItemStruct{control_type, state, action, &painter, PixelRect{0, 0, kWidth, kHeight}});
    return image;
  }
  QImage Grab() { return button.grab().toImage(); }
  void Send(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, button.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, {});
    QApplication::sendEvent(&button, &event);
  }
};

QString Mismatches(const QImage& image, const QList<Probe>& probes) {
  QString out;
  for (const Probe& p : probes) {
    const QRgb actual = image.pixel(p.x, p.y) | 0xFF000000u;
    if (actual != p.color)
      out += QString(" (%1,%2)=%3 not %4").arg(p.x).arg(p.y).arg(actual, 0, 16).arg(p.color, 0, 16);
  }
  return out;
}

// The arrow at its tip: one black pixel, then rows of 3, 5 and 7 pixels of
// the pen's colour above it, nothing around.
QList<Probe> Arrow(int x, int y, QRgb pen, QRgb around) {
  return {{x, y, kBlack},         {x - 1, y, around},     {x + 1, y, around},     {x, y + 1, around},
          {x - 1, y - 1, pen},    {x + 1, y - 1, pen},    {x - 2, y - 1, around}, {x + 2, y - 1, around},
          {x - 2, y - 2, pen},    {x + 2, y - 2, pen},    {x - 3, y - 3, pen},    {x + 3, y - 3, pen},
          {x - 4, y - 3, around}, {x + 4, y - 3, around}, {x, y - 4, around}};
}

}  // namespace

class CoolBtnTest : public QObject {
  Q_OBJECT

 private slots:
  void drawingOfEachState() {
    // Face pixel (3,0) is outline black, (4,1) white; the face sits at (6,3),
    // or embossed at (6,6) when disabled.
    const QList<Probe> idle = QList<Probe>{{0, 0, kBlack},     {0, 11, kBlack},  {74, 22, kBlack},
                                           {1, 1, kHighlight}, {40, 20, kShadow}, {73, 21, kDarkShadow},
                                           {56, 11, kShadow},  {57, 11, kHighlight}, {55, 11, kFace},
                                           {72, 11, kShadow},  {9, 3, kBlack},   {5, 7, kFace},
                                           {5, 8, kFace}} +
                              Arrow(64, 11, kText, kFace);
    struct Case {
      const char* name;
      int control_type;
      unsigned state;
      unsigned action;
      QList<Probe> probes;
    };
    const Case cases[] = {
        {"idle", ODT_BUTTON, 0, ODA_DRAWENTIRE, idle},
        {"focused_shows_dots", ODT_BUTTON, ODS_FOCUS, ODA_DRAWENTIRE, {{5, 7, kFaceInverted}, {5, 8, kFace}}},
        {"focus_change_of_focused_button_cancels_out", ODT_BUTTON, ODS_FOCUS, ODA_FOCUS, {{5, 7, kFace}}},
        {"focus_change_without_focus_shows_dots", ODT_BUTTON, 0, ODA_FOCUS, {{5, 7, kFaceInverted}}},
        {"disabled",
         ODT_BUTTON,
         ODS_DISABLED,
         ODA_DRAWENTIRE,
         QList<Probe>{{0, 0, kFace}, {0, 11, kFace}, {1, 1, kHighlight}, {9, 3, kFace}, {9, 6, kShadow},
                      {10, 7, kHighlight}} +
             Arrow(64, 11, kGrayText, kFace)},
        {"not_a_button", 3, 0, ODA_DRAWENTIRE, {{0, 0, qRgb(255, 0, 255)}, {64, 11, qRgb(255, 0, 255)}}},
    };
    Harness h;
    for (const Case& c : cases) {
      const QString wrong = Mismatches(h.Paint(c.control_type, c.state, c.action), c.probes);
      QVERIFY2(wrong.isEmpty(), qPrintable(QString(c.name) + ":" + wrong));
    }
  }

  void pressedUntilReleasedOrLeft() {
    // Without menu entries a click presses the button: black frame inside
    // the frame, no raised frame, caption, dots and arrow one pixel down and
    // right.
    const QList<Probe> pressed =
        QList<Probe>{{0, 0, kBlack}, {1, 1, kBlack}, {73, 21, kBlack}, {6, 8, kFaceInverted}, {6, 9, kFace},
                     {10, 4, kBlack}} +
        Arrow(65, 12, kText, kFace);
    const QList<Probe> idle = {{1, 1, kHighlight}, {64, 11, kBlack}, {65, 12, kFace}};

    struct Case {
      const char* name;
      QEvent::Type end;
      QPoint at;
      bool still_pressed;
    };
    const Case cases[] = {
        {"release", QEvent::MouseButtonRelease, QPoint(20, 11), false},
        {"move_off_the_button", QEvent::MouseMove, QPoint(150, 60), false},
        {"move_on_the_button", QEvent::MouseMove, QPoint(60, 5), true},
    };
    for (const Case& c : cases) {
      Harness h(false);
      h.Send(QEvent::MouseButtonPress, QPoint(20, 11), Qt::LeftButton);
      QVERIFY2(h.button.IsPressed() && !h.button.IsMenuOpen(), c.name);
      QString wrong = Mismatches(h.Grab(), pressed);
      QVERIFY2(wrong.isEmpty(), qPrintable(QString(c.name) + " pressed:" + wrong));
      h.Send(c.end, c.at, c.end == QEvent::MouseMove ? Qt::LeftButton : Qt::NoButton);
      QVERIFY2(h.button.IsPressed() == c.still_pressed, c.name);
      wrong = Mismatches(h.Grab(), c.still_pressed ? pressed : idle);
      QVERIFY2(wrong.isEmpty(), qPrintable(QString(c.name) + " after:" + wrong));
    }
  }

  void menuOpensBelowTheButtonFromAnyPoint() {
    // While the menu is open the arrow part is sunken (shadow left and top,
    // highlight right and bottom) inside the raised frame, and there are no
    // focus dots.
    const QList<Probe> open = QList<Probe>{{55, 11, kShadow}, {60, 2, kShadow}, {72, 11, kHighlight},
                                           {60, 20, kHighlight}, {1, 1, kHighlight}, {0, 0, kBlack},
                                           {5, 7, kFace}} +
                              Arrow(64, 11, kText, kFace);
    for (const QPoint at : {QPoint(20, 11), QPoint(64, 11), QPoint(2, 21)}) {
      Harness h;
      h.button.setFocus();
      ModalSteps steps;
      QPoint menu_at;
      bool open_while_shown = false;
      QImage shown;
      steps.Then(ModalSteps::Popup, [&](QWidget* menu) {
        menu_at = menu->pos();
        open_while_shown = h.button.IsMenuOpen();
        shown = h.Grab();
        menu->close();
      });
      PressLeft(&h.button, at);
      QVERIFY(steps.Done());
      QCOMPARE(menu_at, h.button.mapToGlobal(QPoint(0, kHeight)));
      QVERIFY(open_while_shown);
      const QString wrong = Mismatches(shown, open);
      QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
      QVERIFY(!h.button.IsMenuOpen() && !h.button.IsPressed());
      QCoreApplication::processEvents();
      QCOMPARE(h.owner.commands, QList<int>{});  // dismissed: no command
    }
  }

  void menuEntriesAndTheCommandsTheySend() {
    {
      Harness h;
      const QList<QAction*> actions = h.button.PopupMenu().actions();
      QCOMPARE(actions.size(), 3);
      QCOMPARE(actions[0]->text(), QString("&Help"));
      QCOMPARE(actions[1]->text(), QString("&About"));
      QVERIFY(actions[2]->isSeparator());
    }
    const std::pair<const char*, int> choices[] = {{"&Help", 32772}, {"&About", 32773}};
    for (const auto& [entry, command] : choices) {
      Harness h;
      ModalSteps steps;
      const QString text = entry;
      steps.Then(ModalSteps::Popup, [text](QWidget* menu) { ModalSteps::ChooseEntry(menu, text); });
      PressLeft(&h.button, QPoint(30, 11));
      QVERIFY(steps.Done());
      // The command arrives once the menu is gone.
      QCOMPARE(h.owner.commands, QList<int>{});
      QTRY_COMPARE(h.owner.commands, QList<int>{command});
    }
  }

  void keyboardClicksTheButtonWithoutTheMenu() {
    Harness h;
    h.button.setFocus();
    QTest::keyClick(&h.button, Qt::Key_Space);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QCOMPARE(h.owner.commands, QList<int>{1020});
  }
};

std::unique_ptr<QObject> MakeCoolBtnTest() { return std::make_unique<CoolBtnTest>(); }

#include "cool_btn_test.moc"
