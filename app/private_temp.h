// The hand-off raster lives in a folder of the user's own inside the system
// temporary folder, so that no other user can read it or plant a link in
// its place.
#pragma once

#include <string>

// "<TMPDIR or /tmp>/linovra-<uid>", created with mode 0700 when missing and
// checked to be a real directory owned by the user that nobody else may
// enter. Empty with `error` set when that cannot be had.
std::string private_temp_folder(std::string* error);

// The dialog's hand-off raster: the private folder + "/Ombrelt.bmp". Empty
// with `error` set when the folder is unusable.
std::string temp_raster_path(std::string* error);
