// Finds and loads the GIS plugin once per process: beside the program or
// module that asks (the build tree), in the library folder relative to it
// (an unpacked installation), or where the package installs it.
#pragma once

#include <string>

#include "gis/gis_plugin.h"

// The plugin's table, or null with `error` saying why it is not there.
const GisPlugin* gis_plugin(std::string* error);
