/*
 * Finds or makes a per-user folder under TMPDIR, or /tmp when TMPDIR is unset or empty. The folder
 * is refused unless lstat shows a real directory owned by the current uid with no group or other
 * permission bits. temp_raster_path joins a fixed file name onto it.
 */
#include "app/private_temp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

std::string private_temp_folder(std::string* error) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = (tmpdir && *tmpdir) ? tmpdir : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string folder = base + "/linovra-" + std::to_string(getuid());

  // EEXIST is accepted because an existing folder is still checked below.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot create temporary folder " + folder + ": " + std::strerror(errno);
    return {};
  }
  struct stat info;
  // lstat, not stat, is used so that a symbolic link in the folder's place fails S_ISDIR instead
  // of being followed.
  if (lstat(folder.c_str(), &info) != 0) {
    *error = "cannot inspect temporary folder " + folder + ": " + std::strerror(errno);
    return {};
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
    *error = "temporary folder " + folder + " is not a directory of this user";
    return {};
  }
  // 077 covers every group and other permission bit.
  if ((info.st_mode & 077) != 0) {
    *error = "temporary folder " + folder + " is open to other users";
    return {};
  }
  return folder;
}

std::string temp_raster_path(std::string* error) {
  const std::string folder = private_temp_folder(error);
  return folder.empty() ? std::string() : folder + "/Ombrelt.bmp";
}
