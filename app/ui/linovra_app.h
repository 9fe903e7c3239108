// The application: runs the main dialog modally and ends when it closes.
#pragma once

#include <QApplication>

class CLinovraApp : public QApplication {
  Q_OBJECT

 public:
  // Numbers in written files always carry a decimal point, whatever locale
  // the application object takes from the environment.
  CLinovraApp(int& argc, char** argv);

  // Runs the dialog; false, since the application ends with it.
  bool InitInstance();
};
