// linovra-screenshot IMAGE OUTPUT.png: shows the main dialog, browses to
// IMAGE as a user would, and saves what the screen shows of the dialog's
// window.
#include <cstdio>
#include <utility>

#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include "app/ui/linovra_app.h"
#include "app/ui/linovra_dlg.h"

namespace {

// Answers the file dialog with the image given on the command line.
class ChosenFile : public FileOpenDialog {
 public:
  explicit ChosenFile(QString path) : path_(std::move(path)) {}
  QString GetOpenFileName(const QStringList&, const QString&) override { return path_; }

 private:
  QString path_;
};

// Time for the window to be mapped and painted by the X server.
constexpr int kSettleMilliseconds = 800;

}  // namespace

int main(int argc, char** argv) {
  CLinovraApp app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 3) {
    std::fputs("usage: linovra-screenshot IMAGE OUTPUT.png\n", stderr);
    return 2;
  }
  ChosenFile chosen(args[1]);
  UiServices services{chosen, SystemUiServices().messages, SystemUiServices().desktop};
  CLinovraDlg dialog(nullptr, services);
  dialog.show();
  dialog.OnBrowseInput();
  if (dialog.Preview().size_text.isEmpty()) {
    std::fprintf(stderr, "linovra-screenshot: cannot load %s\n", qPrintable(args[1]));
    return 1;
  }
  int status = 1;
  QTimer::singleShot(kSettleMilliseconds, &dialog, [&] {
    const QPixmap shot = dialog.screen()->grabWindow(dialog.winId());
    status = shot.save(args[2], "PNG") ? 0 : 1;
    if (status != 0) std::fprintf(stderr, "linovra-screenshot: cannot write %s\n", qPrintable(args[2]));
    dialog.done(0);
  });
  dialog.exec();
  return status;
}
