/*
 * Turns the command line's inputs into batch items and names their outputs. A plain path or "-"
 * becomes one item as given. A folder, only with -r, is walked in sorted order, and each regular
 * file whose first bytes Image recognises becomes an item. Its output folder mirrors the file's
 * place below the folder given. Entries that cannot be read become items that carry a problem.
 * Output paths join the item's output folder, or else the input's own folder, with the input's
 * stem and the writer's extension.
 */
#include "cli/batch_inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/conversion.h"
#include "imaging/image.h"

namespace {

std::string join(const std::string& folder, const std::string& name) {
  // An empty folder yields the bare name, which is how `below` starts at the top of a walk.
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

class FolderWalk {
 public:
  FolderWalk(const ConvertOptions& options, std::vector<BatchItem>& items) : options_(options), items_(items) {}

  // `below` is the path under the folder given, empty at its top.
  void walk(const std::string& folder, const std::string& below) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
      items_.push_back({folder, {}, std::string("cannot read the folder: ") + std::strerror(errno)});
      return;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, so errno is cleared before each call
    // and only a nonzero errno afterwards means an error.
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.emplace_back(entry->d_name);
      }
      errno = 0;
    }
    const int cause = errno;
    closedir(dir);
    // After a read error the names already read are still visited, behind one item that reports
    // the folder.
    if (cause != 0) {
      items_.push_back({folder, {}, std::string("cannot read the folder: ") + std::strerror(cause)});
    }
    // Sorting makes the walk's order, and so which of two files sharing an output comes first,
    // independent of the directory's own order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) visit(join(folder, name), join(below, name));
  }

 private:
  void visit(const std::string& path, const std::string& below) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
      items_.push_back({path, {}, std::strerror(errno)});
      return;
    }
    if (S_ISDIR(info.st_mode)) {
      walk(path, below);
      return;
    }
    // A link is followed to a file; links to folders are not, so that no
    // walk runs in circles.
    if (S_ISLNK(info.st_mode) && stat(path.c_str(), &info) != 0) {
      items_.push_back({path, {}, std::strerror(errno)});
      return;
    }
    if (!S_ISREG(info.st_mode)) return;
    int error_number = 0;
    if (!is_image_file(path, &error_number)) {
      if (error_number != 0) items_.push_back({path, {}, std::strerror(error_number)});
      return;
    }
    std::string output_folder;
    if (!options_.output_folder.empty()) {
      // For `below` "a/b/scan.png" and output folder "out" the file's folder is "out/a/b"; a file
      // at the top goes straight into "out".
      const size_t slash = below.rfind('/');
      output_folder = slash == std::string::npos ? options_.output_folder
                                                 : join(options_.output_folder, below.substr(0, slash));
    }
    items_.push_back({path, output_folder, {}, true});
  }

  const ConvertOptions& options_;
  std::vector<BatchItem>& items_;
};

bool is_folder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool is_image_file(const std::string& path, int* error_number) {
  *error_number = 0;
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error_number = errno;
    return false;
  }
  char head[8];
  // At most eight leading bytes are read; a shorter file passes fewer to RecogniseType.
  const ssize_t got = read(fd, head, sizeof head);
  const int cause = errno;
  close(fd);
  if (got < 0) {
    *error_number = cause;
    return false;
  }
  return Image::RecogniseType(std::string_view(head, static_cast<size_t>(got))) != Image::kTypeUnknown;
}

std::vector<BatchItem> collect_batch(const ConvertOptions& options) {
  std::vector<BatchItem> items;
  FolderWalk walk(options, items);
  for (const std::string& input : options.inputs) {
    if (input == "-" || !is_folder(input)) {
      items.push_back({input, options.output_folder, {}});
    } else if (options.recursive) {
      std::string top = input;
      while (top.size() > 1 && top.back() == '/') top.pop_back();
      walk.walk(top, {});
    } else {
      items.push_back({input, {}, "is a folder (-r converts the images below it)"});
    }
  }
  return items;
}

namespace {

std::string output_base(const BatchItem& item) {
  std::string folder = item.output_folder;
  if (folder.empty()) {
    const size_t slash = item.input.rfind('/');
    // substr keeps the slash, so "dir/scan.png" gives "dir/"; an input with no slash uses ".".
    folder = slash == std::string::npos ? "." : item.input.substr(0, slash + 1);
  }
  return normalize_output_folder(folder) + output_stem(item.input);
}

}  // namespace

std::string output_path_for(const ConvertOptions& options, const BatchItem& item) {
  return output_base(item) + options.writer->extension;
}

std::string page_output_path(const ConvertOptions& options, const BatchItem& item, int page) {
  // Page 3 of "scan" gives the base "scan", then "-3", then the extension.
  return output_base(item) + "-" + std::to_string(page) + options.writer->extension;
}
