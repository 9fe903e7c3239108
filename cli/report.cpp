/*
 * Keeps a batch report as one JSON object per line, appended to a file. open creates or reopens
 * the file and cuts off a last line that lacks its newline. write formats a ReportLine with
 * json_string and number and appends it in one call, cutting back any part written. The destructor
 * closes the descriptor that open set.
 */
#include "cli/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Length of the UTF-8 sequence starting at `s[i]`, or 0 when it is not one.
size_t utf8_length(const std::string& s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  uint32_t code = 0;
  // Leads 0xC0 and 0xC1 could only start overlong forms. For "é", C3 A9: code = 0x03 << 6 | 0x29 =
  // 0xE9, length 2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
  if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
      (code >= 0xD800 && code <= 0xDFFF)) {
    // E0 80 80 decodes to 0, below 0x800, and ED A0 80 to the surrogate 0xD800; both are refused.
    return 0;
  }
  return length;
}

std::string number(double value) {
  char text[32];
  // 1.23456 seconds prints as 1.235.
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

std::string json_string(const std::string& text) {
  std::string out = "\"";
  char escape[8];
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (const size_t length = utf8_length(text, i)) {
      out.append(text, i, length);
      i += length;
    } else {
      std::snprintf(escape, sizeof escape, "\\u%04x", 0xDC00 + c);
      out += escape;
      ++i;
    }
  }
  return out + "\"";
}

Report::~Report() {
  if (fd_ >= 0) close(fd_);
}

bool Report::open(const std::string& path, std::string* error) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    *error = "cannot open report " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  struct stat info {};
  // A file that cannot be inspected, is not regular or is empty is used as it is.
  if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return true;
  // A line that a crash cut short is not part of the report.
  off_t end = info.st_size;
  char last = '\n';
  if (pread(fd_, &last, 1, end - 1) == 1 && last != '\n') {
    char buffer[4096];
    while (end > 0) {
      // Searches backwards in 4096-byte chunks for the last newline; with none, end reaches 0 and
      // the whole file is cut. For "a\nbc" the newline at offset 1 gives end 2, leaving "a\n".
      const off_t start = end > static_cast<off_t>(sizeof buffer) ? end - static_cast<off_t>(sizeof buffer) : 0;
      const ssize_t got = pread(fd_, buffer, static_cast<size_t>(end - start), start);
      if (got <= 0) break;
      const void* newline = memrchr(buffer, '\n', static_cast<size_t>(got));
      if (newline) {
        end = start + (static_cast<const char*>(newline) - buffer) + 1;
        break;
      }
      end = start;
    }
    if (ftruncate(fd_, end) != 0) {
      *error = "cannot repair report " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool Report::write(const ReportLine& line, std::string* error) {
  std::string text = "{\"input\": " + json_string(line.input) +
                     ", \"output\": " + (line.output.empty() ? "null" : json_string(line.output)) +
                     ", \"status\": " + json_string(line.status) +
                     ", \"reason\": " + (line.reason.empty() ? "null" : json_string(line.reason)) +
                     ", \"seconds\": " + number(line.seconds);
  // Other statuses get null counts, so every line has the same keys.
  if (line.status == "ok") {
    text += ", \"pages\": " + std::to_string(line.pages) + ", \"paths\": " + std::to_string(line.paths) +
            ", \"layers\": " + std::to_string(line.layers);
  } else {
    text += ", \"pages\": null, \"paths\": null, \"layers\": null";
  }
  text += "}\n";
  struct stat info {};
  // A partial line is cut back to this size; -1 means unknown, and then nothing is cut.
  const off_t before = fstat(fd_, &info) == 0 ? info.st_size : -1;
  const ssize_t written = ::write(fd_, text.data(), text.size());
  if (written == static_cast<ssize_t>(text.size())) return true;
  // The cause is taken before ftruncate can change errno; a short write is reported as no space.
  const int cause = written < 0 ? errno : ENOSPC;
  // A line written in part would spoil the lines after it.
  if (before >= 0 && written > 0) {
    const int cut = ftruncate(fd_, before);
    (void)cut;
  }
  *error = "cannot write report " + path_ + ": " + std::strerror(cause);
  return false;
}
