#include "app/ui/linovra_app.h"

#include <clocale>

#include "app/ui/linovra_dlg.h"

CLinovraApp::CLinovraApp(int& argc, char** argv) : QApplication(argc, argv) {
  std::setlocale(LC_NUMERIC, "C");
  setApplicationVersion(QStringLiteral(LINOVRA_VERSION));
}

bool CLinovraApp::InitInstance() {
  CLinovraDlg dialog;
  dialog.DoModal();
  return false;
}
