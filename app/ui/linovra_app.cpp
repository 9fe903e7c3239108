#include "app/ui/linovra_app.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <clocale>

#include "app/ui/linovra_dlg.h"

CommandLine ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Converts a raster image into a vector drawing."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("IMAGE"), QStringLiteral("the image to open, as if browsed"),
                               QStringLiteral("[IMAGE]"));
  CommandLine result;
  const QString program = QStringLiteral("linovra");
  if (!parser.parse(arguments)) {
    result.message = program + QStringLiteral(": ") + parser.errorText() + QLatin1Char('\n');
    result.exit_status = 2;
    return result;
  }
  if (parser.isSet(help)) {
    result.message = parser.helpText();
    result.exit_status = 0;
    return result;
  }
  if (parser.isSet(version)) {
    result.message = program + QStringLiteral(" " LINOVRA_VERSION "\n");
    result.exit_status = 0;
    return result;
  }
  const QStringList images = parser.positionalArguments();
  if (images.size() > 1) {
    result.message = program + QStringLiteral(": one image at a time\n");
    result.exit_status = 2;
    return result;
  }
  if (!images.isEmpty()) result.start_image = QFileInfo(images.front()).absoluteFilePath();
  return result;
}

CLinovraApp::CLinovraApp(int& argc, char** argv) : QApplication(argc, argv) {
  std::setlocale(LC_NUMERIC, "C");
  setApplicationVersion(QStringLiteral(LINOVRA_VERSION));
}

bool CLinovraApp::InitInstance() {
  CLinovraDlg dialog;
  dialog.SetStartImage(start_image_);
  dialog.DoModal();
  return false;
}
