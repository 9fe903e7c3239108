#include "trace/read_status.h"

std::string last_read_error;
