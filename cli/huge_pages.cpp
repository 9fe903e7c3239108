/*
 * Restarts the program from /proc/self/exe with glibc.malloc.hugetlb=1 added to GLIBC_TUNABLES; a
 * value already naming it prevents a second restart, and any failure simply returns.
 */
#include "cli/huge_pages.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

void restart_with_huge_pages(char** argv) {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb")) return;
  const bool others = tunables && *tunables;
  const std::string value = (others ? std::string(tunables) + ":" : std::string()) + "glibc.malloc.hugetlb=1";
  if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
}
