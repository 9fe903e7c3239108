// The size, margins and placement of one traced raster on the output, as the
// tracing runs hand them to a writer's page operation.
#pragma once

// How raster coordinates (x right, y up, one unit per pixel) become output
// coordinates relative to the lower left corner of the bounding box:
// out[j] = origin[j] + x * x_dir[j] + y * y_dir[j].
struct PlacementTransform {
  double bb_size[2] = {0, 0};
  double origin[2] = {0, 0};
  double x_dir[2] = {1, 0};
  double y_dir[2] = {0, 1};
  double axis_scale_x = 1;
  double axis_scale_y = 1;
};

struct OutputDimensions {
  int pixel_width = 0;
  int pixel_height = 0;
  double width = 0;
  double height = 0;
  double margin_left = 0;   // 1e30 when not given
  double margin_right = 0;
  double margin_top = 0;
  double margin_bottom = 0;
  PlacementTransform placement;
};
