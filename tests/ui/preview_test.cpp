// The preview: where a picture is fitted, what a paint shows, and which
// paths it refuses or fails to load while keeping the picture it had.
#include <QTemporaryDir>
#include <QTest>

#include "app/ui/draw_image_static.h"
#include "ui_test_support.h"

class PreviewTest : public QObject {
  Q_OBJECT

 private slots:
  // The picture keeps its proportions, centred in the client rectangle. For "wide", 200 x 100
  // scales to 100 x 50, so 50 rows are left over, 25 above and 25 below: top 25, bottom 75. For
  // 400 x 300 the height is 75 and the leftover is 25. The expected rows 12 to 88 span 76, one
  // more than 75. A 1000 x 1 line gets top and bottom both 50.
  void targetRectangle() {
    struct Case {
      const char* name;
      uint32_t width, height;
      PixelRect client;
      PixelRect expected;
    };
    const Case cases[] = {
        {"wide", 200, 100, {0, 0, 100, 100}, {0, 25, 100, 75}},
        {"tall", 100, 200, {0, 0, 100, 100}, {25, 0, 75, 100}},
        {"square_fills_a_square", 50, 50, {0, 0, 80, 80}, {0, 0, 80, 80}},
        {"odd_leftover_draws_one_more_row", 400, 300, {0, 0, 100, 100}, {0, 12, 100, 88}},
        {"odd_leftover_draws_one_more_column", 3, 4, {0, 0, 100, 100}, {12, 0, 88, 100}},
        {"same_proportions_as_the_client", 160, 90, {0, 0, 320, 180}, {0, 0, 320, 180}},
        {"client_away_from_the_corner", 200, 100, {10, 20, 110, 120}, {10, 45, 110, 95}},
        {"one_pixel_line", 1000, 1, {0, 0, 100, 100}, {0, 50, 100, 50}},
    };
    for (const Case& c : cases) {
      const PixelRect r = PreviewTargetRect(c.width, c.height, c.client);
      QVERIFY2(r == c.expected, qPrintable(QString("%1: %2,%3,%4,%5")
                                               .arg(c.name)
                                               .arg(r.left)
                                               .arg(r.top)
                                               .arg(r.right)
                                               .arg(r.bottom)));
    }
  }

  void paintShowsTheImageOnWhite() {
    QTemporaryDir temp;
    CDrawImageStatic preview;
    preview.resize(102, 102);
    preview.show();
    // The 102 x 102 widget yields a 100 x 100 contents area, so the numbers here match the 100 x
    // 100 client cases above.
    const QRect area = preview.contentsRect();
    QCOMPARE(area.size(), QSize(100, 100));
    // Grabs the widget anew on every read, so each pixel reflects the latest load; the coordinates
    // are relative to the contents area.
    auto at = [&](int x, int y) { return preview.grab().toImage().pixel(area.topLeft() + QPoint(x, y)); };

    // With nothing loaded, the whole area paints white.
    for (const QPoint p : {QPoint(0, 0), QPoint(50, 50), QPoint(99, 99)}) QCOMPARE(at(p.x(), p.y()), qRgb(255, 255, 255));

    // The 200 x 100 picture fills rows 25 to 74, as in the "wide" case, with white above and
    // below.
    preview.LoadPreview(WriteImage(temp.path() + "/wide.png", 200, 100, QColor(200, 30, 60)));
    QCOMPARE(preview.size_text, QString("200 x 100"));
    const struct {
      int y;
      QRgb color;
    } rows[] = {{0, qRgb(255, 255, 255)},  {24, qRgb(255, 255, 255)}, {25, qRgb(200, 30, 60)},
                {74, qRgb(200, 30, 60)},   {75, qRgb(255, 255, 255)}, {99, qRgb(255, 255, 255)}};
    for (const auto& row : rows)
      for (int x : {0, 50, 99}) QVERIFY2(at(x, row.y) == row.color, qPrintable(QString("%1,%2").arg(x).arg(row.y)));

    // Drawn with smoothing: a black and a white pixel side by side blend in
    // the middle.
    QImage halves(2, 1, QImage::Format_RGB32);
    halves.setPixel(0, 0, qRgb(0, 0, 0));
    halves.setPixel(1, 0, qRgb(255, 255, 255));
    QVERIFY(halves.save(temp.path() + "/halves.png"));
    // The 2 x 1 picture stretches across 100 pixels: the left end stays black, the right end
    // white, and the middle comes out grey.
    preview.LoadPreview(temp.path() + "/halves.png");
    QCOMPARE(at(10, 50), qRgb(0, 0, 0));
    QCOMPARE(at(90, 50), qRgb(255, 255, 255));
    QVERIFY(qGray(at(50, 50)) > 100 && qGray(at(50, 50)) < 155);
  }

  // Each case starts from a fresh folder and preview holding a 10 x 10 picture. A refused or
  // failed load empties size_text but leaves the old image, which is still 10 wide. A name ending
  // in .ppm in any letter case is refused even though the file exists as a PNG.
  void loadKeepsThePictureWhenRefusedOrFailed() {
    struct Case {
      const char* name;
      QString file;     // written as PNG
      QString load;     // the path handed to the preview
      bool loads;
    };
    const Case cases[] = {
        {"ppm_extension_in_capitals", "Photo.PPM", "Photo.PPM", false},
        {"ppm_in_mixed_case", "a.pPm", "a.pPm", false},
        {"ppm_in_a_folder_name", "x.ppm.old/a.png", "x.ppm.old/a.png", false},
        {"missing_file", "", "missing.png", false},
        {"name_with_capitals_opened_as_given", "Mixed/Case.PNG", "Mixed/Case.PNG", true},
        {"lower_cased_name_is_another_file", "Mixed/Case.PNG", "mixed/case.png", false},
    };
    for (const Case& c : cases) {
      QTemporaryDir temp;
      const QString dir = temp.path() + "/";
      CDrawImageStatic preview;
      preview.LoadPreview(WriteImage(dir + "before.png", 10, 10, Qt::black));
      QVERIFY(preview.size_text == "10 x 10");
      // An empty file name writes nothing, so the load looks for a file that is absent.
      if (!c.file.isEmpty()) WriteImage(dir + c.file, 30, 20, Qt::gray);
      // The path is used exactly as given, so the lower-cased name does not find the file written
      // with capitals.
      preview.LoadPreview(dir + c.load);
      QVERIFY2(preview.size_text == (c.loads ? "30 x 20" : ""), c.name);
      QVERIFY2(preview.image.GetWidth() == (c.loads ? 30u : 10u), c.name);
    }
  }
};

// The factory through which the test runner gets this suite.
std::unique_ptr<QObject> MakePreviewTest() { return std::make_unique<PreviewTest>(); }

#include "preview_test.moc"
