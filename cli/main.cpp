// linovra-convert: converts raster images into vector drawings from the
// command line.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/batch.h"
#include "cli/options.h"

namespace {

// A full-page image is hundreds of megabytes of first touches, and the
// kernel faults them in page by page; memory in transparent huge pages
// halves the time of such a conversion where faults are dear. The allocator
// reads this setting only when a program starts, so the converter restarts
// itself once with it (and simply goes on if that fails).
void restart_with_huge_pages(char** argv) {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb")) return;
  const std::string value = std::string(tunables && *tunables ? tunables : "") + (tunables && *tunables ? ":" : "") +
                            "glibc.malloc.hugetlb=1";
  if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
}

}  // namespace

int main(int argc, char** argv) {
  restart_with_huge_pages(argv);
  std::setlocale(LC_ALL, "");
  // Numbers in the output always carry a decimal point, whatever the locale.
  std::setlocale(LC_NUMERIC, "C");

  ConvertOptions options;
  std::string message;
  switch (parse_options(argc, argv, &options, &message)) {
    case ParseResult::kExitSuccess:
      std::fputs(message.c_str(), stdout);
      return 0;
    case ParseResult::kUsageError:
      std::fprintf(stderr, "linovra-convert: %s\nTry 'linovra-convert --help' for more information.\n",
                   message.c_str());
      return 2;
    case ParseResult::kConvert:
      break;
  }
  return run_batch(options) == 0 ? 0 : 1;
}
