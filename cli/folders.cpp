/*
 * Makes each missing level of a path with mkdir, accepting levels that already exist, then checks
 * with stat that the whole path ends up a folder.
 */
#include "cli/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

bool is_folder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool make_folders(const std::string& path, std::string* error) {
  if (path.empty() || is_folder(path)) return true;
  // Each prefix that ends before a slash, then the whole path.
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    if (!prefix.empty() && prefix.back() != '/' && mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = "cannot create folder " + prefix + ": " + std::strerror(errno);
      return false;
    }
    if (end == std::string::npos) break;
  }
  if (is_folder(path)) return true;
  // EEXIST also comes from a plain file of that name, which only this last test catches; errno is
  // set so that it holds the cause, as callers are told.
  errno = ENOTDIR;
  *error = "cannot create folder " + path + ": " + std::strerror(ENOTDIR);
  return false;
}
