// What every fuzz target shares: the input as a real file (an anonymous
// in-memory one, so that size checks see a regular file as a user's would)
// and the lower pixel ceiling the targets run under.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "imaging/image.h"

namespace fuzz {

// 2^24 pixels keep a legitimately large image well inside the fuzzer's
// memory limit, so that anything beyond it is memory no data paid for.
inline constexpr uint64_t kFuzzPixelLimit = uint64_t{1} << 24;

struct FileCloser {
  void operator()(FILE* file) const {
    if (file) std::fclose(file);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The input in an anonymous file; `path` opens it anew from its start.
class InputFile {
 public:
  InputFile(const uint8_t* data, size_t size) {
    fd_ = memfd_create("fuzz-input", 0);
    if (fd_ < 0) std::abort();
    for (size_t done = 0; done < size;) {
      const ssize_t n = write(fd_, data + done, size - done);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { close(fd_); }

  const std::string& path() const { return path_; }
  FilePtr open() const { return FilePtr(std::fopen(path_.c_str(), "rb")); }

 private:
  int fd_ = -1;
  std::string path_;
};

inline void set_fuzz_limits() {
  static const bool once = [] {
    Image::SetPixelLimit(kFuzzPixelLimit);
    return true;
  }();
  (void)once;
}

}  // namespace fuzz
