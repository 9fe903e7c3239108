// The main dialog as a user meets it: its layout, the start state, browsing,
// an image given on the command line, the checks of Convert and when they look at the fields, a conversion that
// writes a file and offers the folder, the keys that end the dialog, and the
// About and Help entries.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/ui/about_dlg.h"
#include "app/ui/linovra_app.h"
#include "app/ui/linovra_dlg.h"
#include "app/ui/resources.h"
#include "ui_test_support.h"

namespace {

// The dialog with the desktop replaced, shown as the program shows it.
struct Harness {
  FakeFiles files;
  FakeMessages messages;
  FakeOpener opener;
  // Members start in declaration order, so the fakes exist before services refers to them, and
  // services exists before the dialog is built from it.
  UiServices services{files, messages, opener};
  CLinovraDlg dialog{nullptr, services};

  // start_image: what the desktop's "Open with" passes to the program.
  explicit Harness(const QString& start_image = QString()) {
    // Given before show, so the dialog first appears with the image already loaded; the empty
    // default loads nothing, as startState checks.
    dialog.SetStartImage(start_image);
    dialog.show();
  }
  // qobject_cast gives null when the control for the id is not of the asked type.
  QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(dialog.GetDlgItem(id)); }
  QComboBox* Combo(int id) { return qobject_cast<QComboBox*>(dialog.GetDlgItem(id)); }
  QPushButton* Button(int id) { return qobject_cast<QPushButton*>(dialog.GetDlgItem(id)); }
  void Browse(const QString& answer) {
    // The fake file dialog returns this path when the browse button asks; an empty answer stands
    // for a cancelled dialog.
    files.answer = answer;
    QTest::mouseClick(Button(IDC_BROWSE_INPUT), Qt::LeftButton);
  }
  void Type(int id, const QString& text) {
    // Cleared first so the typed text replaces the field instead of adding to it; typing "" just
    // empties it.
    Edit(id)->clear();
    QTest::keyClicks(Edit(id), text);
  }
  void Convert() { QTest::mouseClick(Button(IDC_CONVERT), Qt::LeftButton); }
  QLabel* Label(const QString& text) {
    // Returns the first label with exactly this text, or null. Labels have no ids, so the layout
    // checks find them by caption.
    for (QLabel* label : dialog.findChildren<QLabel*>())
      if (label->text() == text) return label;
    return nullptr;
  }
};

// The template's tab order, starting at Cancel; IdOf also uses it as the list of ids it knows.
const int kTabOrder[] = {IDCANCEL,          IDC_CONVERT,     IDC_INPUT_PATH, IDC_BROWSE_INPUT, IDC_OUTPUT_FOLDER,
                         IDC_BROWSE_OUTPUT, IDC_OUTPUT_TYPE, IDC_SCALE,      IDC_MENU_BUTTON};

// The id of a control, or of the control a widget belongs to.
int IdOf(CLinovraDlg& dialog, QWidget* widget) {
  // Walks up the parents, so a widget inside a control, such as the line edit of the editable
  // scale box, maps to that control. Returns 0 when no ancestor is a listed control.
  for (; widget; widget = widget->parentWidget())
    for (int id : kTabOrder)
      if (dialog.GetDlgItem(id) == widget) return id;
  return 0;
}

QStringList Items(QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// What the About dialog showed; it is closed with Enter before anything is
// checked, so that a failing check cannot leave it blocking the test.
struct AboutSeen {
  bool shown = false;
  QString caption;
  QSize size;
  QSize expected_size;
  QStringList texts;
  QSize icon;
  QString ok_text;
  bool ok_is_default = false;
  QRect ok_rect;
  QRect expected_ok_rect;
};

void ExpectAbout(ModalSteps& steps, AboutSeen* seen) {
  // Runs on the next modal window. Any other window is closed so the test cannot hang, and About's
  // values are copied before Return dismisses it.
  steps.Then(ModalSteps::Modal, [seen](QWidget* widget) {
    auto* about = qobject_cast<CAboutDlg*>(widget);
    if (!about) {
      widget->close();
      return;
    }
    seen->shown = true;
    seen->caption = about->windowTitle();
    const DialogBaseUnits units = GetDialogBaseUnits(about->font());
    seen->size = about->size();
    // Template sizes are dialog units, turned into pixels with the base units of About's own font:
    // 192 x 68 for the dialog and 135, 47, 50, 14 for OK.
    seen->expected_size = MapDialogRect(units, 0, 0, 192, 68).size();
    for (QLabel* label : about->findChildren<QLabel*>()) {
      if (!label->pixmap().isNull()) seen->icon = label->pixmap().size();
      if (!label->text().isEmpty()) seen->texts << label->text();
    }
    if (auto* ok = qobject_cast<QPushButton*>(about->GetDlgItem(IDOK))) {
      seen->ok_text = ok->text();
      seen->ok_is_default = ok->isDefault();
      seen->ok_rect = ok->geometry();
    }
    seen->expected_ok_rect = MapDialogRect(units, 135, 47, 50, 14);
    QTest::keyClick(about, Qt::Key_Return);
  });
}

void CheckAbout(const AboutSeen& seen) {
  // Runs after the modal loop has ended, so a failing check returns with no window left open.
  QVERIFY(seen.shown);
  QCOMPARE(seen.caption, QString("About Quorlis"));
  QCOMPARE(seen.size, seen.expected_size);
  QCOMPARE(seen.texts, (QStringList{"Linovra, Version 2.1", "File version 2.1.0.1"}));
  QCOMPARE(seen.icon, QSize(32, 32));
  QCOMPARE(seen.ok_text, QString("OK"));
  QVERIFY(seen.ok_is_default);
  QCOMPARE(seen.ok_rect, seen.expected_ok_rect);
}

}  // namespace

class DialogTest : public QObject {
  Q_OBJECT

 private slots:
  void layoutFollowsTheTemplate() {
    Harness h;
    QCOMPARE(h.dialog.windowTitle(), QString("Quorlis-Convert Image to SVG/EPS/DXF File"));
    const DialogBaseUnits units = GetDialogBaseUnits(h.dialog.font());
    QVERIFY(units.char_width > 0 && units.char_height > 0);
    // 401 x 239 dialog units, mapped with the base units of the dialog's font, must equal the
    // dialog's pixel size.
    QCOMPARE(h.dialog.size(), MapDialogRect(units, 0, 0, 401, 239).size());

    // Combo boxes take the template's height for the dropped list, so only
    // their place and width are the template's.
    struct Case {
      int id;
      const char* label;
      int x, y, cx, cy;
      bool whole_rect;
    };
    const Case cases[] = {
        {IDCANCEL, nullptr, 334, 218, 50, 14, true},
        {IDC_CONVERT, nullptr, 281, 215, 50, 17, true},
        {IDC_INPUT_PATH, nullptr, 142, 67, 225, 14, true},
        {IDC_BROWSE_INPUT, nullptr, 367, 68, 17, 14, true},
        {IDC_OUTPUT_FOLDER, nullptr, 142, 115, 225, 14, true},
        {IDC_BROWSE_OUTPUT, nullptr, 367, 115, 17, 14, true},
        {0, "Input Image File:", 142, 56, 56, 8, true},
        {0, "Output Folder:", 142, 100, 48, 8, true},
        {0, "Output File Type:", 142, 132, 57, 8, true},
        {IDC_OUTPUT_TYPE, nullptr, 142, 145, 241, 82, false},
        {0, "Output Color Type:", 115, 215, 27, 8, true},
        {IDC_COLOR_TYPE, nullptr, 154, 212, 103, 99, false},
        {IDC_PREVIEW, nullptr, 3, 52, 133, 131, true},
        {0, "Image Size:", 6, 191, 38, 8, true},
        {IDC_IMAGE_SIZE, nullptr, 52, 190, 78, 14, true},
        {0, "Output Scale:", 145, 170, 45, 8, true},
        {IDC_SCALE, nullptr, 193, 168, 191, 73, false},
        {IDC_MENU_BUTTON, nullptr, 6, 218, 50, 14, true},
    };
    for (const Case& c : cases) {
      // A case with a label finds its widget by caption; any other case finds it by id.
      QWidget* widget = c.label ? h.Label(c.label) : h.dialog.GetDlgItem(c.id);
      const QString name = c.label ? QString(c.label) : QString::number(c.id);
      QVERIFY2(widget, qPrintable(name));
      const QRect expected = MapDialogRect(units, c.x, c.y, c.cx, c.cy);
      const QRect actual = widget->geometry();
      // A combo box, with whole_rect false, is checked only for its top-left corner and its width.
      QVERIFY2(c.whole_rect ? actual == expected
                            : actual.topLeft() == expected.topLeft() && actual.width() == expected.width(),
               qPrintable(name));
    }
    const std::pair<int, const char*> captions[] = {{IDCANCEL, "Cancel"},         {IDC_CONVERT, "Convert"},
                                                    {IDC_BROWSE_INPUT, "..."},    {IDC_BROWSE_OUTPUT, "..."},
                                                    {IDC_MENU_BUTTON, "Help"}};
    for (const auto& [id, caption] : captions) QCOMPARE(h.Button(id)->text(), QString(caption));

    // The banner shows at the bitmap's own size, the rules under it and
    // above the buttons are sunken lines.
    QLabel* banner = nullptr;
    // The last label holding a pixmap is taken as the banner.
    for (QLabel* label : h.dialog.findChildren<QLabel*>())
      if (!label->pixmap().isNull()) banner = label;
    QVERIFY(banner);
    // Placed at the top-left corner at the bitmap's own 613 x 75, so the bitmap is not scaled.
    QCOMPARE(banner->geometry(), QRect(0, 0, 613, 75));
    QCOMPARE(banner->pixmap().toImage().depth(), 32);

    // Resizing the window moves nothing.
    QList<QRect> before;
    const auto children = h.dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) before << child->geometry();
    // Growing the window by 150 x 90 must leave every direct child where it was: the controls have
    // fixed geometry.
    h.dialog.resize(h.dialog.size() + QSize(150, 90));
    QList<QRect> after;
    for (QWidget* child : children) after << child->geometry();
    QCOMPARE(after, before);
  }

  void resourcesMadeByTheProject() {
    const QImage banner = LoadBitmap(IDB_BANNER);
    QCOMPARE(banner.size(), QSize(613, 75));
    // The banner is 613 x 75 with no alpha channel, the size the layout test expects on screen.
    QVERIFY(!banner.hasAlphaChannel());
    const QImage face = LoadBitmap(IDB_HELP_FACE);
    QCOMPARE(face.size(), QSize(14, 16));
    // The help face is 14 x 16 with a 16-entry colour table.
    QCOMPARE(face.colorCount(), 16);
    QCOMPARE(face.pixel(0, 0), qRgb(255, 0, 255));
    QCOMPARE(LoadIcon(IDR_MAINFRAME).pixmap(32, 32).size(), QSize(32, 32));
    // An unknown id gives a null image here and an empty string below.
    QVERIFY(LoadBitmap(12345).isNull());
    const std::pair<int, const char*> strings[] = {
        {IDS_ABOUTBOX, "&About Linovra..."}, {IDS_MENU_HELP, "&Help"}, {IDS_MENU_ABOUT, "&About"}, {12345, ""}};
    for (const auto& [id, text] : strings) QCOMPARE(LoadString(id), QString(text));
  }

  // The desktop's own dialogs behind the dialog's small interfaces.
  void systemDialogsShowWhatTheyAreGiven() {
    struct Seen {
      QString caption, text;
      QMessageBox::StandardButtons buttons;
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      QStringList filters;
    };
    struct Case {
      const char* name;
      std::function<QString(UiServices&)> run;  // what the call returned
      QMessageBox::StandardButton press;
      QString returned;
      QString caption, text;
      QMessageBox::StandardButtons buttons;
      QMessageBox::Icon icon;
    };
    const QString question = "Convert finished, do you need to open the output folder now? \nOutput folder is /o/";
    // AskYesNo gives 1 for Yes and 0 for No. ShowMessage returns nothing and shows a warning with
    // only OK.
    const Case cases[] = {
        {"yes", [&](UiServices& s) { return QString::number(s.messages.AskYesNo(nullptr, question, "Quorlis")); },
         QMessageBox::Yes, "1", "Quorlis", question, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoIcon},
        {"no", [&](UiServices& s) { return QString::number(s.messages.AskYesNo(nullptr, question, "Quorlis")); },
         QMessageBox::No, "0", "Quorlis", question, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoIcon},
        {"message",
         [](UiServices& s) {
           s.messages.ShowMessage(nullptr, "Please input image file.", "Linovra");
           return QString();
         },
         QMessageBox::Ok, "", "Linovra", "Please input image file.", QMessageBox::Ok, QMessageBox::Warning},
    };
    for (const Case& c : cases) {
      ModalSteps steps;
      Seen seen;
      // Copied so the step's lambda holds a plain value rather than a reference into the loop's
      // case.
      const QMessageBox::StandardButton press = c.press;
      steps.Then(ModalSteps::Modal, [&seen, press](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        // A window that is not a message box is closed so that nothing stays modal.
        if (!box) {
          widget->close();
          return;
        }
        // Everything is read before the click, which ends the box's modal loop.
        seen = Seen{box->windowTitle(), box->text(), box->standardButtons(), box->icon(), {}};
        box->button(press)->click();
      });
      // The real services, not the fakes, so the desktop's own message box appears and the step
      // above answers it.
      const QString returned = c.run(SystemUiServices());
      QVERIFY2(steps.Done(), c.name);
      QVERIFY2(returned == c.returned, c.name);
      QVERIFY2(seen.caption == c.caption && seen.text == c.text, c.name);
      QVERIFY2(seen.buttons == c.buttons && seen.icon == c.icon, c.name);
    }

    ModalSteps steps;
    QStringList filters;
    steps.Then(ModalSteps::Modal, [&filters](QWidget* widget) {
      if (auto* dialog = qobject_cast<QFileDialog*>(widget)) filters = dialog->nameFilters();
      widget->close();
    });
    const QStringList given = {"Image Files (*.bmp *.jpg *.tif *.png *.gif)", "All Files (*)"};
    // Closing the file dialog counts as cancelling and returns an empty path; the filters reach
    // the dialog unchanged.
    QCOMPARE(SystemUiServices().files.GetOpenFileName(given, "bmp"), QString());
    QVERIFY(steps.Done());
    QCOMPARE(filters, given);
  }

  void startState() {
    Harness h;
    // Before any browse, the stored paths are empty, as are the fields.
    QVERIFY(h.dialog.InputPath().isEmpty() && h.dialog.OutputFolder().isEmpty());
    for (int id : {IDC_INPUT_PATH, IDC_OUTPUT_FOLDER, IDC_IMAGE_SIZE}) QVERIFY(h.Edit(id)->text().isEmpty());
    // The image size field only displays; the input path can be typed into.
    QVERIFY(h.Edit(IDC_IMAGE_SIZE)->isReadOnly());
    QVERIFY(!h.Edit(IDC_INPUT_PATH)->isReadOnly());

    QCOMPARE(Items(h.Combo(IDC_OUTPUT_TYPE)), (QStringList{"SVG File(s)", "DXF File(s)", "EPS File(s)"}));
    QCOMPARE(Items(h.Combo(IDC_COLOR_TYPE)), (QStringList{"Black&White", "256 Color", "16 Color"}));
    QCOMPARE(Items(h.Combo(IDC_SCALE)), (QStringList{"1:1", "1:2", "1:3", "1:4", "1:5", "1:8", "1:10"}));
    for (int id : {IDC_OUTPUT_TYPE, IDC_COLOR_TYPE, IDC_SCALE}) QCOMPARE(h.Combo(id)->currentIndex(), 0);
    QVERIFY(!h.Combo(IDC_OUTPUT_TYPE)->isEditable());
    // Only the scale box takes typed values, and it starts at "1:1".
    QVERIFY(h.Combo(IDC_SCALE)->isEditable());
    QCOMPARE(h.Combo(IDC_SCALE)->currentText(), QString("1:1"));
    // The colour type list and its label exist but stay hidden.
    QVERIFY(!h.Combo(IDC_COLOR_TYPE)->isVisible());
    QVERIFY(!h.Label("Output Color Type:")->isVisible());
    QVERIFY(!h.dialog.Preview().image.IsValid());

    // No button is the default one; the focus starts on Cancel and Tab
    // walks the template's order.
    for (QPushButton* button : h.dialog.findChildren<QPushButton*>()) QVERIFY(!button->isDefault());
    QCOMPARE(h.dialog.focusWidget(), h.dialog.GetDlgItem(IDCANCEL));
    QList<int> order;
    // One Tab per listed control records each focus in turn. The last Tab must wrap back to
    // Cancel.
    for (size_t i = 0; i < std::size(kTabOrder); ++i) {
      order << IdOf(h.dialog, h.dialog.focusWidget());
      QTest::keyClick(h.dialog.focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, QList<int>(std::begin(kTabOrder), std::end(kTabOrder)));
    QCOMPARE(IdOf(h.dialog, h.dialog.focusWidget()), IDCANCEL);

    QVERIFY(!h.dialog.windowIcon().isNull());
    const QList<QAction*> system = h.dialog.SystemMenu().actions();
    QCOMPARE(system.size(), 2);
    QVERIFY(system[0]->isSeparator());
    QCOMPARE(system[1]->text(), QString("&About Linovra..."));
    // The About entry follows a separator and carries ABOUT_SYSCOMMAND_ID as its data.
    QCOMPARE(system[1]->data().toInt(), ABOUT_SYSCOMMAND_ID);
    QVERIFY(h.dialog.MenuButton().HasMenuEntries());
  }

  void browseFillsTheFields() {
    QTemporaryDir temp;
    const QString dir = temp.path();
    Harness h;
    // Text typed into the folder field is replaced by the first browse.
    h.Type(IDC_OUTPUT_FOLDER, "/typed/before/");

    struct Step {
      const char* name;
      QString answer;  // empty: cancelled
      QString input;
      QString folder;
      QString size;
      uint32_t preview_width;
    };
    // Steps run in order on one dialog, so each starts from what the step before left. A cancel
    // keeps everything. A refused ppm or an undecodable file still sets input and folder, but
    // clears the size and leaves the earlier 64-wide preview. named.bmp loads by its content at 30
    // x 20. A path with ".ppm" in a folder name is refused like a ppm file and keeps the 30-wide
    // preview.
    const Step steps[] = {
        {"png_with_upper_case_name", WriteImage(dir + "/Scans/IMG.PNG", 64, 48, Qt::red), dir + "/Scans/IMG.PNG",
         dir + "/Scans/", "64 x 48", 64},
        {"cancelled", "", dir + "/Scans/IMG.PNG", dir + "/Scans/", "64 x 48", 64},
        {"refused_ppm_in_capitals", WriteImage(dir + "/Other/x.PPM", 30, 20, Qt::blue), dir + "/Other/x.PPM",
         dir + "/Other/", "", 64},
        {"undecodable", WriteBytes(dir + "/Other/bad.png", "not an image at all"), dir + "/Other/bad.png",
         dir + "/Other/", "", 64},
        {"png_named_bmp", WriteImage(dir + "/Other/named.bmp", 30, 20, Qt::green), dir + "/Other/named.bmp",
         dir + "/Other/", "30 x 20", 30},
        {"ppm_inside_a_folder_name", WriteImage(dir + "/a.ppm.old/a.png", 40, 10, Qt::red),
         dir + "/a.ppm.old/a.png", dir + "/a.ppm.old/", "", 30},
    };
    for (const Step& step : steps) {
      h.Browse(step.answer);
      QVERIFY2(h.Edit(IDC_INPUT_PATH)->text() == step.input, step.name);
      QVERIFY2(h.Edit(IDC_OUTPUT_FOLDER)->text() == step.folder, step.name);
      QVERIFY2(h.Edit(IDC_IMAGE_SIZE)->text() == step.size, step.name);
      QVERIFY2(h.dialog.InputPath() == step.input && h.dialog.OutputFolder() == step.folder, step.name);
      QVERIFY2(h.dialog.Preview().image.GetWidth() == step.preview_width, step.name);
    }
    // The browse asks with the image and all-files filters and "bmp" as default suffix.
    QCOMPARE(h.files.last_filters,
             (QStringList{"Image Files (*.bmp *.jpg *.tif *.png *.gif)", "All Files (*)"}));
    QCOMPARE(h.files.last_suffix, QString("bmp"));
  }

  // "Open with": the dialog starts with the image loaded exactly as a browse
  // loads it, and converts it.
  void startImageOpensAsIfBrowsed() {
    QTemporaryDir temp;
    const QString dir = temp.path();
    const QString cases[] = {
        WriteDrawing(dir + "/Scans/drawing.png", 40, 30),
        WriteImage(dir + "/Scans/refused.ppm", 30, 20, Qt::blue),
        WriteBytes(dir + "/Scans/bad.png", "not an image at all"),
        dir + "/Scans/missing.png",
    };
    // For a drawing, a refused ppm, an undecodable file and a missing file, a dialog started with
    // the path must match one that browsed to it, field for field.
    for (const QString& path : cases) {
      Harness browsed;
      browsed.Browse(path);
      Harness started(path);
      for (int id : {IDC_INPUT_PATH, IDC_OUTPUT_FOLDER, IDC_IMAGE_SIZE})
        QVERIFY2(started.Edit(id)->text() == browsed.Edit(id)->text(), qPrintable(path));
      // The output folder is the image's folder with a trailing slash, even for a missing file.
      QVERIFY2(started.dialog.InputPath() == path && started.dialog.OutputFolder() == dir + "/Scans/",
               qPrintable(path));
      QVERIFY2(started.dialog.Preview().image.GetWidth() == browsed.dialog.Preview().image.GetWidth(),
               qPrintable(path));
    }
    // The drawing loads at its true size, 40 x 30.
    QCOMPARE(Harness(cases[0]).Edit(IDC_IMAGE_SIZE)->text(), QString("40 x 30"));

    Harness started(cases[0]);
    started.Convert();
    QVERIFY(QFile::exists(dir + "/Scans/drawing.svg"));
    // Converting writes drawing.svg beside the image, then asks once whether to open the folder.
    QCOMPARE(started.messages.questions.size(), 1);
  }

  void commandLine() {
    struct Case {
      const char* name;
      QStringList arguments;  // after the program's name
      QString start_image;
      int exit_status;
      QString message_start;
    };
    const QString cwd = QDir::currentPath();
    // exit_status -1 means the dialog should run. 0 ends at once with the help or version text,
    // and 2 ends with an error message. Relative paths are made absolute from the working
    // directory, and "--" lets a name starting with a dash through.
    const Case cases[] = {
        {"nothing", {}, "", -1, ""},
        {"absolute_path", {"/data/scan.png"}, "/data/scan.png", -1, ""},
        {"relative_path", {"scans/a.tif"}, cwd + "/scans/a.tif", -1, ""},
        {"dash_name_after_double_dash", {"--", "-a.png"}, cwd + "/-a.png", -1, ""},
        {"help", {"--help"}, "", 0, "Usage: "},
        {"version", {"--version"}, "", 0, "linovra 2.1.0.1\n"},
        {"two_images", {"a.png", "b.png"}, "", 2, "linovra: one image at a time"},
        {"unknown_option", {"--bogus"}, "", 2, "linovra: Unknown option 'bogus'."},
    };
    for (const Case& c : cases) {
      // The program's name is put first, as in a real argument list.
      const CommandLine parsed = ParseCommandLine(QStringList{"linovra"} + c.arguments);
      QVERIFY2(parsed.start_image == c.start_image, c.name);
      QVERIFY2(parsed.exit_status == c.exit_status, c.name);
      const bool message_fits =
          c.message_start.isEmpty() ? parsed.message.isEmpty() : parsed.message.startsWith(c.message_start);
      QVERIFY2(message_fits, qPrintable(QString(c.name) + ": " + parsed.message));
    }
  }

  // Convert checks the paths as last stored (by a browse or a conversion);
  // what was typed is stored only after the checks.
  void checksSeeTheStoredPaths() {
    struct Case {
      const char* name;
      bool browse;
      QString typed_input;   // null: left alone
      QString typed_folder;  // null: left alone
      QString message;
      QString output;  // relative to the temporary folder; null: none
      QString stored_folder;
    };
    // The fake records each message as caption|text. Typed input without a browse is still refused
    // as missing. After a browse, an emptied folder gets the folder message and leaves no stored
    // folder. A typed input name after a browse names the output in the browsed folder. A typed
    // folder with trailing spaces receives the output and is stored without the spaces, with a
    // slash added.
    const Case cases[] = {
        {"typed_input_without_browsing", false, "/nowhere/typed.png", "/nowhere", "Linovra|Please input image file.",
         QString(), ""},
        {"emptied_folder_after_browsing", true, QString(), "", "Linovra|Please selected output folder.", QString(),
         ""},
        {"typed_input_names_the_output", true, "/nowhere/renamed.jpg", QString(), "", "in/renamed.svg", "in/"},
        {"typed_folder_receives_the_output", true, QString(), "out   ", "", "out/a.svg", "out/"},
    };
    for (const Case& c : cases) {
      QTemporaryDir temp;
      const QString dir = temp.path() + "/";
      // The typed folder must exist for the last case to write into it.
      QDir(dir).mkpath("out");
      Harness h;
      if (c.browse) h.Browse(WriteDrawing(dir + "in/a.png", 40, 30));
      if (!c.typed_input.isNull()) h.Type(IDC_INPUT_PATH, c.typed_input);
      // An empty typed folder clears the field; any other is made absolute under the temporary
      // folder.
      if (!c.typed_folder.isNull()) h.Type(IDC_OUTPUT_FOLDER, c.typed_folder.isEmpty() ? "" : dir + c.typed_folder);
      h.Convert();
      QVERIFY2(h.messages.messages == (c.message.isEmpty() ? QStringList() : QStringList{c.message}), c.name);
      QVERIFY2(h.messages.questions.size() == (c.output.isNull() ? 0 : 1), c.name);
      if (!c.output.isNull()) QVERIFY2(QFile::exists(dir + c.output), c.name);
      // An empty expectation means OutputFolder must return a null string.
      const QString stored = c.stored_folder.isEmpty() ? QString() : dir + c.stored_folder;
      QVERIFY2(h.dialog.OutputFolder() == stored, qPrintable(QString(c.name) + ": " + h.dialog.OutputFolder()));
      // After a browse, a typed input becomes the stored input once the checks pass.
      if (!c.typed_input.isNull() && c.browse) QVERIFY2(h.dialog.InputPath() == c.typed_input, c.name);
      // The fields keep what was typed.
      if (!c.typed_folder.isNull() && !c.typed_folder.isEmpty())
        QVERIFY2(h.Edit(IDC_OUTPUT_FOLDER)->text() == dir + c.typed_folder, c.name);
    }
  }

  void convertWritesTheFileAndOffersTheFolder() {
    for (const bool yes : {true, false}) {
      QTemporaryDir temp;
      const QString dir = temp.path();
      // A red half on a white sheet with a black block: the red is neither
      // of the two colours a conversion leaves.
      QImage drawing(80, 60, QImage::Format_RGB32);
      drawing.fill(Qt::white);
      for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 40; ++x) drawing.setPixel(x, y, qRgb(200, 40, 40));
      for (int y = 20; y < 40; ++y)
        for (int x = 50; x < 70; ++x) drawing.setPixel(x, y, qRgb(0, 0, 0));
      QVERIFY(drawing.save(dir + "/drawing.png"));

      Harness h;
      h.messages.answer_yes = yes;
      h.Browse(dir + "/drawing.png");
      // The scale is set by editing the text, since the box is editable; 1:2 doubles the output
      // size.
      h.Combo(IDC_SCALE)->setEditText("1:2");
      CDrawImageStatic& preview = h.dialog.Preview();
      const QRect area = preview.contentsRect();
      const PixelRect target = PreviewTargetRect(80, 60, PixelRect{0, 0, area.width(), area.height()});
      // A quarter across the preview's target rect and halfway down lies in the red left half of
      // the drawing.
      const QPoint red = area.topLeft() + QPoint(target.left + target.Width() / 4, target.top + target.Height() / 2);
      QCOMPARE(QColor(preview.grab().toImage().pixel(red)).red(), 200);

      h.Convert();
      QFile svg(dir + "/drawing.svg");
      QVERIFY(svg.open(QIODevice::ReadOnly));
      // 80 x 60 pixels at 1:2 give 160 x 120 points.
      QVERIFY(svg.readAll().contains("width=\"160.000000pt\" height=\"120.000000pt\""));
      QVERIFY(h.messages.messages.isEmpty());
      QCOMPARE(h.messages.questions,
               QStringList{"Quorlis|Convert finished, do you need to open the output folder now? \nOutput folder is " +
                           dir + "/"});
      // The opener receives the folder only when the question is answered yes.
      QCOMPARE(h.opener.urls, yes ? QList<QUrl>{QUrl::fromLocalFile(dir + "/")} : QList<QUrl>{});

      // The preview holds the two-colour image now and shows it when painted.
      const Image& image = preview.image;
      for (uint32_t y = 0; y < image.GetHeight(); ++y)
        for (uint32_t x = 0; x < image.GetWidth(); ++x) {
          const RGBQuad c = image.GetPixelColor(static_cast<int>(x), static_cast<int>(y));
          // After a conversion every preview pixel is pure black or pure white, with 0 in the
          // fourth byte.
          QVERIFY(c == (RGBQuad{0, 0, 0, 0}) || c == (RGBQuad{255, 255, 255, 0}));
        }
      const QRgb shown = preview.grab().toImage().pixel(red);
      // Painted now, the former red spot shows black or white too.
      QVERIFY(qGray(shown) == 0 || qGray(shown) == 255);
    }
  }

  void keysThatEndTheDialog() {
    struct Case {
      const char* name;
      int focus;
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      bool ends;
      int result;
      QStringList messages;
    };
    // Enter in a field, the type list or the scale box accepts the dialog, and Enter on Cancel or
    // Escape rejects it. Enter on Convert runs a conversion, which with no input only warns. Enter
    // on the menu button neither ends the dialog nor opens its menu.
    const Case cases[] = {
        {"enter_in_input_field", IDC_INPUT_PATH, Qt::Key_Return, {}, true, QDialog::Accepted, {}},
        {"keypad_enter_in_folder_field", IDC_OUTPUT_FOLDER, Qt::Key_Enter, Qt::KeypadModifier, true,
         QDialog::Accepted, {}},
        {"enter_in_type_list", IDC_OUTPUT_TYPE, Qt::Key_Return, {}, true, QDialog::Accepted, {}},
        {"enter_in_scale_box", IDC_SCALE, Qt::Key_Return, {}, true, QDialog::Accepted, {}},
        {"enter_on_cancel", IDCANCEL, Qt::Key_Return, {}, true, QDialog::Rejected, {}},
        {"escape_in_input_field", IDC_INPUT_PATH, Qt::Key_Escape, {}, true, QDialog::Rejected, {}},
        {"enter_on_convert_converts", IDC_CONVERT, Qt::Key_Return, {}, false, 0,
         {"Linovra|Please input image file."}},
        {"enter_on_help_button_does_nothing", IDC_MENU_BUTTON, Qt::Key_Return, {}, false, 0, {}},
    };
    for (const Case& c : cases) {
      Harness h;
      h.dialog.GetDlgItem(c.focus)->setFocus();
      // Sent to the focused widget, so the key goes where a user's key would.
      QTest::keyClick(h.dialog.focusWidget(), c.key, c.modifiers);
      QVERIFY2(h.dialog.isVisible() == !c.ends, c.name);
      if (c.ends) QVERIFY2(h.dialog.result() == c.result, c.name);
      QVERIFY2(h.messages.messages == c.messages, c.name);
      QVERIFY2(!h.dialog.MenuButton().IsMenuOpen(), c.name);
    }
  }

  void aboutFromTheMenuButtonAndTheContextMenu() {
    struct Case {
      const char* name;
      const char* entry;
      std::function<void(CLinovraDlg&)> open;
    };
    const Case cases[] = {
        {"menu_button", "&About",
         [](CLinovraDlg& dialog) { PressLeft(&dialog.MenuButton(), QPoint(20, 10)); }},
        {"context_menu", "&About Linovra...",
         [](CLinovraDlg& dialog) {
           const QPoint at(300, 200);
           QContextMenuEvent event(QContextMenuEvent::Mouse, at, dialog.mapToGlobal(at));
           QApplication::sendEvent(&dialog, &event);
         }},
    };
    for (const Case& c : cases) {
      Harness h;
      ModalSteps steps;
      const QString entry = c.entry;
      // Steps run in order: first choose the entry in the popup, then handle the About dialog
      // registered next.
      steps.Then(ModalSteps::Popup, [entry](QWidget* menu) { ModalSteps::ChooseEntry(menu, entry); });
      AboutSeen seen;
      ExpectAbout(steps, &seen);
      c.open(h.dialog);
      // About opens only after the popup's loop has ended, so the steps are polled until both have
      // run.
      QTRY_VERIFY2(steps.Done(), c.name);
      CheckAbout(seen);
      // Closing About leaves the main dialog open.
      QVERIFY2(h.dialog.isVisible(), c.name);
    }
  }

  // The help file beside the program; without it the manual made beside
  // the program (as a build makes it); with neither, nothing and no message.
  void helpOpensTheHelpFileOrTheManual() {
    const QString help = QCoreApplication::applicationDirPath() + "/Quorlis.chm";
    const QString manual = QCoreApplication::applicationDirPath() + "/manual.html";
    struct Case {
      bool help_present;
      bool manual_present;
      QList<QUrl> opened;
    };
    const Case cases[] = {
        {true, true, {QUrl::fromLocalFile(help)}},
        {false, true, {QUrl::fromLocalFile(manual)}},
        {false, false, {}},
    };
    for (const Case& c : cases) {
      // Each file is written beside the program only for the cases that need it.
      if (c.help_present) WriteBytes(help, "help");
      if (c.manual_present) WriteBytes(manual, "<p>manual</p>");
      Harness h;
      ModalSteps steps;
      steps.Then(ModalSteps::Popup, [](QWidget* menu) { ModalSteps::ChooseEntry(menu, "&Help"); });
      PressLeft(&h.dialog.MenuButton(), QPoint(60, 10));
      QTRY_VERIFY(steps.Done());
      // Lets a queued opening reach the fake opener before the check.
      QCoreApplication::processEvents();
      // Removed before the comparison, so a failing case leaves no file behind for the next one.
      QFile::remove(help);
      QFile::remove(manual);
      // The help file wins over the manual; with neither, nothing opens and no message appears.
      QCOMPARE(h.opener.urls, c.opened);
      QVERIFY(h.messages.messages.isEmpty());
    }
  }
};

std::unique_ptr<QObject> MakeDialogTest() { return std::make_unique<DialogTest>(); }

#include "dialog_test.moc"
