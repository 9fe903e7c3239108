#include "gis/gis_plugin_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>

namespace {

struct Loaded {
  const GisPlugin* plugin = nullptr;
  std::string failure;
};

// The folder of the program or shared module this code is linked into.
std::string own_folder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&own_folder), &info) == 0 || !info.dli_fname) return {};
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

Loaded load() {
  Loaded loaded;
#ifndef LINOVRA_GIS_PLUGIN
  loaded.failure = "this build of Linovra has no GIS support (it was built without GDAL)";
  return loaded;
#else
  const std::string folder = own_folder();
  std::string reason;
  // Beside the program (the build tree), then where an installation puts
  // it relative to a program in bin/ and to the Python module in
  // lib/python3/dist-packages/.
  for (const std::string& path : {folder + "/" LINOVRA_GIS_PLUGIN, folder + "/../" LINOVRA_GIS_PLUGIN_DIR "/" LINOVRA_GIS_PLUGIN,
                                  folder + "/../../" LINOVRA_GIS_PLUGIN_DIR_IN_LIB "/" LINOVRA_GIS_PLUGIN}) {
    // The plugin stays loaded until the process ends.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
      const char* message = dlerror();
      // A plugin that is there but does not load says why; a missing one
      // only that it is missing.
      if (message && access(path.c_str(), F_OK) == 0) reason = message;
      continue;
    }
    const auto entry = reinterpret_cast<GisPluginEntry>(dlsym(handle, kGisPluginSymbol));
    loaded.plugin = entry ? entry(kGisPluginVersion) : nullptr;
    if (loaded.plugin) return loaded;
    reason = path + " belongs to another version of Linovra";
  }
  loaded.failure = "maps need the GIS plugin " LINOVRA_GIS_PLUGIN ", which is not installed (Debian package linovra-gis)";
  if (!reason.empty()) loaded.failure = "cannot load the GIS plugin: " + reason;
  return loaded;
#endif
}

}  // namespace

const GisPlugin* gis_plugin(std::string* error) {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = load(); });
  if (!loaded.plugin) *error = loaded.failure;
  return loaded.plugin;
}
