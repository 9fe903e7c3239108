// Stands in for the page operation of a format whose writer is not built yet:
// it fails with a clear error instead of writing a wrong file.
#pragma once

#include <cstdio>

#include "trace/output_dimensions.h"
#include "trace/path_list.h"

int pending_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions);
