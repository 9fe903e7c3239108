// The fixed table of output writers, found by name. It sits above the
// writers it lists: no writer includes it, and the tracing driver reaches a
// writer only through the entry that the conversion put in the render
// settings.
#pragma once

#include "trace/writer_entry.h"

// The entries followed by an end marker whose name is null: the eleven
// page writers, then the GIS writers (through the GIS plugin).
extern const WriterEntry writer_registry[];

// 0: found (entry set); 1: no entry matches; 2: the name is an ambiguous
// abbreviation. On 1 and 2 `entry` keeps its previous value.
int lookup_writer(const char* name, const WriterEntry** entry);
