/*
 * Reads the command line twice. ReadEarlyRequest works on raw argv before any application object
 * exists, so help and version can be answered without a display. ParseCommandLine works on the
 * arguments left once Qt has removed its own options. Each builds a fresh OptionParser, so both
 * accept the same options. ShowHelpAll lets QCommandLineParser::process print the full help and
 * exit. CLinovraApp fixes the numeric locale and the version string, and InitInstance runs the
 * dialog modally.
 */
#include "app/ui/linovra_app.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <clocale>

#include "app/ui/linovra_dlg.h"

namespace {

// The program's options: an optional image, --help (and Qt's --help-all)
// and --version.
struct OptionParser {
  QCommandLineParser parser;
  // Members are initialised in declaration order, so parser exists before these two options are
  // added to it.
  QCommandLineOption help = parser.addHelpOption();
  QCommandLineOption version = parser.addVersionOption();

  OptionParser() {
    parser.setApplicationDescription(QStringLiteral("Converts a raster image into a vector drawing."));
    parser.addPositionalArgument(QStringLiteral("IMAGE"), QStringLiteral("the image to open, as if browsed"),
                                 QStringLiteral("[IMAGE]"));
  }
};

const QString kHelpAll = QStringLiteral("help-all");

}  // namespace

EarlyRequest ReadEarlyRequest(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  OptionParser options;
  // Qt's own options are still among the arguments here; a line that has
  // them is read again once the application has taken them out.
  if (!options.parser.parse(arguments)) return EarlyRequest::kNone;
  if (options.parser.isSet(kHelpAll)) return EarlyRequest::kHelpAll;
  if (options.parser.isSet(options.help) || options.parser.isSet(options.version)) {
    return EarlyRequest::kHelpOrVersion;
  }
  return EarlyRequest::kNone;
}

CommandLine ParseCommandLine(const QStringList& arguments) {
  OptionParser options;
  QCommandLineParser& parser = options.parser;
  CommandLine result;
  const QString program = QStringLiteral("linovra");
  if (!parser.parse(arguments)) {
    // Status 2 marks a usage error, and the caller prints it to stderr.
    result.message = program + QStringLiteral(": ") + parser.errorText() + QLatin1Char('\n');
    result.exit_status = 2;
    return result;
  }
  // --help-all is checked before --help, so a line with both gives the fuller listing.
  if (parser.isSet(kHelpAll)) {
    result.help_all = true;
    result.exit_status = 0;
    return result;
  }
  if (parser.isSet(options.help)) {
    result.message = parser.helpText();
    result.exit_status = 0;
    return result;
  }
  if (parser.isSet(options.version)) {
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
  // A relative path is resolved against the current directory.
  if (!images.isEmpty()) result.start_image = QFileInfo(images.front()).absoluteFilePath();
  return result;
}

void ShowHelpAll() {
  OptionParser options;
  // Prints the help with Qt's own options, which only Qt itself lists, and
  // ends the program.
  options.parser.process(QCoreApplication::arguments());
}

CLinovraApp::CLinovraApp(int& argc, char** argv) : QApplication(argc, argv) {
  // Set after the QApplication base has been constructed, so it overrides whatever numeric locale
  // that constructor took from the environment.
  std::setlocale(LC_NUMERIC, "C");
  setApplicationVersion(QStringLiteral(LINOVRA_VERSION));
}

bool CLinovraApp::InitInstance() {
  CLinovraDlg dialog;
  dialog.SetStartImage(start_image_);
  dialog.DoModal();
  return false;
}
