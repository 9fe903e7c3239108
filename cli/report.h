// The --report file: one JSON object per input and line, appended as each
// input ends. Every line goes out in one write straight to the file, so
// whatever stops the batch, the file holds whole lines of what finished.
#pragma once

#include <string>

struct ReportLine {
  std::string input;
  std::string output;   // empty: none (written as null)
  std::string status;   // "ok", "failed" or "skipped"
  std::string reason;   // empty: none
  double seconds = 0;
  int pages = 0;        // with paths and layers, written only for "ok"
  long paths = 0;
  int layers = 0;
};

class Report {
 public:
  Report() = default;
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Opens `path` for appending, so that a resumed batch adds to the report
  // of the run it resumes; a last line left without its end is cut off.
  // False with `error` set.
  bool open(const std::string& path, std::string* error);
  bool is_open() const { return fd_ >= 0; }
  // Appends one line. False with `error` set; the file then ends with the
  // lines before it.
  bool write(const ReportLine& line, std::string* error);

 private:
  int fd_ = -1;
  std::string path_;
};

// `text` as a JSON string with its quotes. Bytes that are not UTF-8 (file
// names may hold any) become the escapes U+DC80 to U+DCFF, which Python's
// surrogateescape turns back into the same bytes.
std::string json_string(const std::string& text);
