// The inputs of a batch: files as given, and with -r every image file found
// below the folders given, each with the folder its output goes to.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"

struct BatchItem {
  std::string input;          // as given, or the folder given + the path below it
  std::string output_folder;  // empty: the input's own folder
  std::string problem;        // set: reported as failed without a conversion
  bool found = false;         // found below a folder, not given by name
};

// Files are taken as given. A folder with -r is walked in name order: a
// file whose first bytes are an image format's signature is an input, its
// output folder the -o folder + the same path below it (without -o, its own
// folder); other files, and links to folders, are passed over without a
// word; a file or folder that cannot be read becomes an item with its
// problem. A folder without -r is an item with a problem.
std::vector<BatchItem> collect_batch(const ConvertOptions& options);

// Whether the file's first bytes are the signature of an image format the
// image kit decodes: how -r tells images from other files. False with
// `error_number` set when the file cannot be read (0 otherwise).
bool is_image_file(const std::string& path, int* error_number);

// The output file of an item: its output folder (or its input's folder),
// the input's stem, the writer's extension.
std::string output_path_for(const ConvertOptions& options, const BatchItem& item);
// The output file of page `page` (from 1) when each page has a file of its
// own: the stem gains "-" and the page number.
std::string page_output_path(const ConvertOptions& options, const BatchItem& item, int page);
