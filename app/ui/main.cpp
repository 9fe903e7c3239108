// linovra: the desktop dialog that converts one raster image at a time into
// a vector drawing.
#include "app/ui/linovra_app.h"

int main(int argc, char** argv) {
  CLinovraApp app(argc, argv);
  app.InitInstance();
  return 0;
}
