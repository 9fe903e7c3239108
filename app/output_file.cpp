/*
 * Writes an output file through a hidden temporary file beside it. open() creates the temporary
 * with mkstemp, enrols it for removal on a termination signal and wraps it in a stdio stream.
 * commit() flushes it, closes it and renames it over the final name, while discard() and the
 * destructor close it and unlink it. Calls go in this order: open, writes to stream(), then commit
 * or discard. Calling open on a file that is already open first discards the earlier temporary.
 */
#include "app/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/temp_files.h"

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& final_path, std::string* error) {
  discard();
  const size_t slash = final_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
  // For "/out/a.svg" the pattern is "/out/.a.svg.XXXXXX", and a bare name stays in the current
  // folder. Keeping the temporary in the same folder keeps the later rename within one file
  // system.
  std::string pattern = folder + "." + name + ".XXXXXX";
  // mkstemp rewrites the X's in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = -1;
  {
    // Without the block, a signal between mkstemp and enrolment would leave an unenrolled
    // temporary behind.
    const TerminationBlock block;
    fd = mkstemp(buffer.data());
    if (fd >= 0) temp_slot_ = enrol_temp_file(buffer.data());
  }
  if (fd < 0) {
    *error = "cannot create " + final_path + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; an output file gets the usual mode.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  stream_ = fdopen(fd, "wb");
  if (!stream_) {
    *error = "cannot create " + final_path + ": " + std::strerror(errno);
    close(fd);
    unlink(buffer.data());
    release_temp_file(temp_slot_);
    temp_slot_ = -1;
    return false;
  }
  final_path_ = final_path;
  temp_path_ = buffer.data();
  return true;
}

bool OutputFile::commit(std::string* error) {
  if (!stream_) {
    *error = "no output file is open";
    return false;
  }
  const bool write_failed = std::fflush(stream_) != 0 || std::ferror(stream_);
  // errno is saved before fclose, which may overwrite it.
  const int write_errno = errno;
  const bool close_failed = std::fclose(stream_) != 0;
  stream_ = nullptr;
  if (write_failed || close_failed) {
    *error = "cannot write " + final_path_ + ": " + std::strerror(write_failed ? write_errno : errno);
    remove_temp();
    return false;
  }
  // rename replaces any existing file under the final name in one step.
  if (std::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
    *error = "cannot write " + final_path_ + ": " + std::strerror(errno);
    remove_temp();
    return false;
  }
  // The slot is released only after the rename, so from here on no handler unlinks the temporary's
  // name.
  release_temp_file(temp_slot_);
  temp_slot_ = -1;
  return true;
}

void OutputFile::remove_temp() {
  unlink(temp_path_.c_str());
  release_temp_file(temp_slot_);
  temp_slot_ = -1;
}

void OutputFile::discard() {
  // After commit or a failed open, stream_ is null, so a later discard or the destructor leaves
  // the renamed file alone.
  if (!stream_) return;
  std::fclose(stream_);
  stream_ = nullptr;
  remove_temp();
}
