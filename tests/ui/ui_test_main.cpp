// Runs the dialog's test suites on the application object of the program
// itself: all of them, or the one named first on the command line (further
// arguments go to the test runner).
#include <cstdlib>
#include <vector>

#include <QTemporaryDir>
#include <QTest>

#include "app/ui/linovra_app.h"
#include "ui_test_support.h"

int main(int argc, char** argv) {
  // The hand-off raster lives in the temporary folder: keep this process's
  // own, apart from other tests running at the same time.
  QTemporaryDir temp;
  if (!temp.isValid()) return 1;
  setenv("TMPDIR", temp.path().toLocal8Bit().constData(), 1);

  CLinovraApp app(argc, argv);
  std::vector<std::unique_ptr<QObject>> suites;
  suites.push_back(MakeDialogTest());
  suites.push_back(MakePreviewTest());
  suites.push_back(MakeCoolBtnTest());
  suites.push_back(MakeLocaleTest());

  QStringList args = QCoreApplication::arguments();
  const QString only = args.size() > 1 && !args[1].startsWith('-') ? args.takeAt(1) : QString();
  int failed = 0;
  bool ran = false;
  for (const auto& suite : suites) {
    if (!only.isEmpty() && only != suite->metaObject()->className()) continue;
    ran = true;
    failed += QTest::qExec(suite.get(), args);
  }
  return ran && failed == 0 ? 0 : 1;
}
