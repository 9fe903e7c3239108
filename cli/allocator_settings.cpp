#include "cli/allocator_settings.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Huge pages, and heaps grown 64 MB at a time.
constexpr const char* kSettings[] = {"glibc.malloc.hugetlb=1", "glibc.malloc.top_pad=67108864"};
constexpr const char* kMarker = "linovra.allocator=1";

}  // namespace

void restart_with_allocator_settings(char** argv) {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables && std::strstr(tunables, kMarker)) return;
  // A tunable the user set is left as it is; the marker, a name glibc
  // ignores, stops a second restart.
  std::string value = tunables && *tunables ? std::string(tunables) + ":" : std::string();
  for (const char* setting : kSettings) {
    const std::string name(setting, std::strchr(setting, '=') + 1);
    if (!tunables || !std::strstr(tunables, name.c_str())) value += std::string(setting) + ":";
  }
  value += kMarker;
  if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
}
