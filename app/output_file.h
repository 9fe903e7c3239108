// An output file that appears under its name only when it is complete: the
// writer writes into a temporary file beside it, and commit() renames it
// into place. A file never committed is removed, so a failed conversion
// leaves neither a truncated file nor a destroyed older one.
#pragma once

#include <cstdio>
#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file in the folder of `final_path`. False with
  // `error` naming the path and the cause.
  bool open(const std::string& final_path, std::string* error);
  FILE* stream() const { return stream_; }
  // Flushes, checks for write errors, closes and renames into place.
  bool commit(std::string* error);
  // Closes and removes the temporary file.
  void discard();

 private:
  void remove_temp();

  FILE* stream_ = nullptr;
  std::string final_path_;
  std::string temp_path_;
  int temp_slot_ = -1;  // enrolled for removal on a termination signal
};
