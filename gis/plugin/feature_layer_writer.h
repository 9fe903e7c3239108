// Writes path lists as one layer of polygon features through a GDAL vector
// driver: into GDAL's in-memory file system first, then, when the layer is
// complete, its bytes onto the caller's stream.
#pragma once

#include <cstdio>
#include <string>

#include "gis/gis_plugin.h"

bool write_feature_layer(const FeatureLayerJob& job, FILE* out, std::string* error);
