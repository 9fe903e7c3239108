// PDF 1.3 documents built by hand, one page per traced raster. "pdf" sizes
// each page to its drawing and margins; "pdfpage" puts the drawing on a page
// of paper_width x paper_height points. Every byte written is counted, so
// that the cross-reference table at the end holds exact offsets.
#pragma once

#include <cstdio>
#include <string>

#include "trace/output_dimensions.h"
#include "trace/path_list.h"

// Starts a document: header, catalog and information dictionary. 0, or 1
// when memory runs out.
int pdf_init(FILE* stream);

// One page each (page object, content stream, stream length); 0, or 1 when
// memory runs out. pdf_page takes its size from the drawing, pdf_fixed_page
// from the paper. A page draws the list and then every list of the layer
// table, each its outlines filled and then its strokes stroked; in the
// colour modes each list is drawn in its layer colour.
int pdf_page(FILE* stream, const PathList& paths, const OutputDimensions& dimensions);
int pdf_fixed_page(FILE* stream, const PathList& paths, const OutputDimensions& dimensions);

// Ends the document: page tree, cross-reference table and trailer. 0, or 1
// when memory runs out.
int pdf_term(FILE* stream);

// The fill colour operator: "0 g", "1 g", "%.3f g" or "%.3f %.3f %.3f rg".
std::string pdf_color(int color);
