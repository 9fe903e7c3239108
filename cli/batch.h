// Runs the conversions of a batch in worker processes, at most `jobs` at a
// time: reports each failure as one line on stderr and each input that ends
// in the --report file, skips what is up to date, and ends cleanly on
// SIGTERM, SIGINT or SIGHUP.
#pragma once

#include "cli/options.h"

// Returns the exit status: 0 when every input converted or was skipped, 1
// when one failed or the report could not be written. A termination signal
// stops the batch: no new conversion starts, the running ones are stopped
// with their temporary files removed (a conversion that already put its
// output in place is reported), and the process ends by that signal.
int run_batch(const ConvertOptions& options);
