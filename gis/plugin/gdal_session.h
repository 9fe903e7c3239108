// What every entry of the GIS plugin does first: GDAL's drivers registered
// once, its messages kept from the terminal for the caller to word, and
// no side files written next to the images it reads.
#pragma once

#include <string>

// Holds GDAL's messages back while it lives.
class GdalSession {
 public:
  GdalSession();
  ~GdalSession();
  GdalSession(const GdalSession&) = delete;
  GdalSession& operator=(const GdalSession&) = delete;

  // Whether GDAL warned or failed since the session began.
  bool warned() const { return !first_warning_.empty() || failed(); }
  bool failed() const { return !first_failure_.empty(); }
  // GDAL's first failure (else its first warning) after ": ", or nothing
  // when it said nothing: the cause, not what followed from it.
  std::string message() const;

 private:
  std::string first_warning_;
  std::string first_failure_;
};
