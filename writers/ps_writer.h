// PostScript documents: any number of traced rasters, one per page, each
// placed on a paper_width x paper_height page.
#pragma once

#include <cstdio>

#include "trace/output_dimensions.h"
#include "trace/path_list.h"

// The header and, with short operators, the prolog; 0 on success.
int ps_init(FILE* stream);
// One page: the list and then every list of the layer table, each in its
// layer colour in the colour modes; 0 on success, 1 when memory runs out.
int ps_page(FILE* stream, const PathList& paths, const OutputDimensions& dimensions);
// The trailer with the page count; always 0.
int ps_term(FILE* stream);
