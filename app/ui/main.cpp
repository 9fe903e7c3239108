// linovra: the desktop dialog that converts one raster image at a time into
// a vector drawing; `linovra IMAGE` starts it with that image loaded.
#include <QCoreApplication>
#include <cstdio>

#include "app/ui/linovra_app.h"

namespace {

int PrintAndExit(const CommandLine& command_line) {
  std::fputs(command_line.message.toLocal8Bit().constData(), command_line.exit_status == 0 ? stdout : stderr);
  return command_line.exit_status;
}

}  // namespace

int main(int argc, char** argv) {
  const EarlyRequest early = ReadEarlyRequest(argc, argv);
  if (early == EarlyRequest::kHelpOrVersion) {
    // Qt's core names the program in the help; no window system starts.
    const QCoreApplication core(argc, argv);
    return PrintAndExit(ParseCommandLine(QCoreApplication::arguments()));
  }
  // Qt lists its own options for the window system it runs on; the offscreen
  // one knows them all without a display.
  if (early == EarlyRequest::kHelpAll) qputenv("QT_QPA_PLATFORM", "offscreen");
  CLinovraApp app(argc, argv);
  const CommandLine command_line = ParseCommandLine(QCoreApplication::arguments());
  if (command_line.help_all) ShowHelpAll();
  if (command_line.exit_status >= 0) return PrintAndExit(command_line);
  app.SetStartImage(command_line.start_image);
  app.InitInstance();
  return 0;
}
