// One input image to one output file, as a worker process does it.
#pragma once

#include <string>

#include "cli/options.h"

// The output path of `input`: the output folder (or the input's own folder)
// + the input's stem + the writer's extension.
std::string output_path_for(const ConvertOptions& options, const std::string& input);

// Converts one input. False with `error` saying why (the caller names the file).
bool convert_file(const ConvertOptions& options, const std::string& input, std::string* error);
