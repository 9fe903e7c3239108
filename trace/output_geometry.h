// The size, margins and placement of one traced raster on the output, from
// the raster's size, the render settings and (for a tight bounding box) the
// traced outlines and the strokes with their pen; drawings on a fixed page
// are fitted to the paper.
#pragma once

#include "trace/map_frame.h"
#include "trace/output_dimensions.h"
#include "trace/path_list.h"

// Fills every field but pixel_width and pixel_height, which the run sets.
// `paths` is the traced list whose drawing a tight bounding box holds.
void compute_output_dimensions(OutputDimensions& dimensions, const PathList& paths);

// On a map: the placement takes raster points to map coordinates, the
// bounding box is the map extent of the raster and the left and bottom
// margins its lower left corner, so that margin + placement is the map
// point. Used instead of the page layout when the render settings hold a
// georeferenced map frame.
void place_on_map(OutputDimensions& dimensions, const MapFrame& frame);

// Placement operations, exposed for the tests.
void placement_set_raster_frame(PlacementTransform& placement, int pixel_width, int pixel_height);
void placement_scale_to_size(PlacementTransform& placement, double width, double height);
void placement_rescale(PlacementTransform& placement, double factor);
void placement_rotate(PlacementTransform& placement, double degrees);
void placement_tighten(PlacementTransform& placement, const PathList& paths);
