#include "trace/writer_error.h"

std::string last_writer_error;
