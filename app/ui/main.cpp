// linovra: the desktop dialog that converts one raster image at a time into
// a vector drawing; `linovra IMAGE` starts it with that image loaded.
#include <cstdio>

#include "app/ui/linovra_app.h"

int main(int argc, char** argv) {
  CLinovraApp app(argc, argv);
  const CommandLine command_line = ParseCommandLine(QCoreApplication::arguments());
  if (command_line.exit_status >= 0) {
    std::fputs(command_line.message.toLocal8Bit().constData(), command_line.exit_status == 0 ? stdout : stderr);
    return command_line.exit_status;
  }
  app.SetStartImage(command_line.start_image);
  app.InitInstance();
  return 0;
}
