// The application: runs the main dialog modally and ends when it closes.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

// What the command line asks: `linovra [IMAGE]` (Qt has taken out its own
// options by then), as the desktop's "Open with" starts it, or --help and
// --version. The image comes back as an absolute path, the way the file
// dialog gives it.
struct CommandLine {
  QString start_image;
  // When exit_status is 0 or more, the program prints message (on stdout
  // for 0, stderr otherwise) and ends with that status instead of starting.
  QString message;
  int exit_status = -1;
  bool help_all = false;  // --help-all: ShowHelpAll prints it
};
CommandLine ParseCommandLine(const QStringList& arguments);

// What the arguments ask before any window system starts: the help or the
// version, which need only Qt's core and so print without a display, or the
// help with Qt's own options, which the application object lists.
enum class EarlyRequest { kNone, kHelpOrVersion, kHelpAll };
EarlyRequest ReadEarlyRequest(int argc, char** argv);

// Prints the help with Qt's own options and ends the program; needs the
// application object.
void ShowHelpAll();

class CLinovraApp : public QApplication {
  Q_OBJECT

 public:
  // Numbers in written files always carry a decimal point, whatever locale
  // the application object takes from the environment.
  CLinovraApp(int& argc, char** argv);

  // An image the dialog opens when it starts; empty for none.
  void SetStartImage(const QString& path) { start_image_ = path; }

  // Runs the dialog; false, since the application ends with it.
  bool InitInstance();

 private:
  QString start_image_;
};
