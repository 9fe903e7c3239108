// The text of the last writer failure, for the front ends to show: the
// writers set it before they return a non-zero result, the tracing runs
// clear it before a page and pass it on. It lives here, below both, so that
// the tracing driver needs nothing from the writers.
#pragma once

#include <string>

extern std::string last_writer_error;
