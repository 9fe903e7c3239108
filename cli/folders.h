// Output folders made on demand, the way other batch tools make them.
#pragma once

#include <string>

// Makes `path` and any missing parents (mode 0777 less the umask). True when
// it exists as a folder afterwards, also when another process made it at
// the same time; false with `error` naming the folder that cannot be made
// and the cause, which errno holds.
bool make_folders(const std::string& path, std::string* error);
