// The text of the last writer failure, for the front ends to show: the
// writers themselves only return a non-zero result.
#pragma once

#include <string>

extern std::string last_writer_error;
