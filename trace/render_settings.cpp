/*
 * The shared settings record and its reset to conversion defaults.
 */
#include "trace/render_settings.h"

RenderSettings render_settings;

void reset_render_settings() { render_settings = RenderSettings{}; }
