// Run by ctest under a comma locale: the application object takes the
// locale from the environment, yet numbers in written files keep their
// decimal point.
#include <clocale>
#include <cstdio>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/ui/linovra_dlg.h"
#include "app/ui/resources.h"
#include "ui_test_support.h"

namespace {

// Formats 1.5 with snprintf, so the result shows which decimal separator the current LC_NUMERIC
// uses: "1.5" under "C", "1,5" under a comma locale.
QByteArray FormatOneAndAHalf() {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 1.5);
  return text;
}

}  // namespace

class LocaleTest : public QObject {
  Q_OBJECT

 private slots:
  void writtenNumbersKeepTheDecimalPoint() {
    const QByteArray comma_locale = qgetenv("LINOVRA_COMMA_LOCALE");
    if (comma_locale.isEmpty()) QSKIP("ctest runs this with LINOVRA_COMMA_LOCALE and that locale set");
    // LC_MONETARY equal to the environment's locale while LC_NUMERIC reads "C" shows the
    // application object took the locale but kept numeric formatting at "C".
    QCOMPARE(QByteArray(std::setlocale(LC_MONETARY, nullptr)), comma_locale);
    QCOMPARE(QByteArray(std::setlocale(LC_NUMERIC, nullptr)), QByteArray("C"));
    QCOMPARE(FormatOneAndAHalf(), QByteArray("1.5"));
    // Switching LC_NUMERIC for one call proves the chosen locale really writes a comma, so the
    // later file check means something; it goes back to "C" before the dialog runs.
    std::setlocale(LC_NUMERIC, comma_locale.constData());
    const QByteArray with_comma = FormatOneAndAHalf();
    std::setlocale(LC_NUMERIC, "C");
    QCOMPARE(with_comma, QByteArray("1,5"));

    QTemporaryDir temp;
    FakeFiles files;
    FakeMessages messages;
    FakeOpener opener;
    UiServices services{files, messages, opener};
    CLinovraDlg dialog(nullptr, services);
    dialog.show();
    files.answer = WriteDrawing(temp.path() + "/block.png", 40, 30);
    dialog.OnBrowseInput();
    dialog.OnConvert();
    // The conversion asks exactly one question, handled by the fake messages.
    QCOMPARE(messages.questions.size(), 1);
    QFile svg(temp.path() + "/block.svg");
    QVERIFY(svg.open(QIODevice::ReadOnly));
    // A 40 by 30 drawing must be written with dots, for example 40.000000, never 40,000000.
    QVERIFY(svg.readAll().contains("width=\"40.000000pt\" height=\"30.000000pt\" viewBox=\"0 0 40.000000 30.000000\""));
  }
};

std::unique_ptr<QObject> MakeLocaleTest() { return std::make_unique<LocaleTest>(); }

#include "locale_test.moc"
