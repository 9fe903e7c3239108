// The tracing runs a vector file job can take, as one table: the first run
// whose test accepts the job traces its hand-off raster. New kinds of
// drawing add a row here instead of a branch in the conversion.
#pragma once

#include <cstdio>

struct TracingOutcome;
struct VectorFileJob;

using TracingRunFunction = TracingOutcome (*)(FILE* out, FILE* in, const VectorFileJob& job);

struct TracingRunEntry {
  const char* name;
  bool (*accepts)(const VectorFileJob& job);
  TracingRunFunction run;
};

// The table, ended by an entry without a name.
extern const TracingRunEntry tracing_runs[];

// The run for a job; every job has one (the last entry accepts any).
const TracingRunEntry& choose_tracing_run(const VectorFileJob& job);
