// Temporary files that must not outlive a conversion stopped by a signal.
// The conversion's temporary files (the output being written, the hand-off
// raster) enrol here while they exist; a process that installs
// remove_temp_files_on_termination() removes every enrolled file when a
// termination signal ends it, so an interrupted batch leaves no part of a
// file behind. Enrolling costs nothing more where no handler is installed.
#pragma once

#include <csignal>
#include <string>

// Enrols `path` (already created) and returns its slot, or -1 when the path
// is too long or every slot is taken; the file is then only removed the
// ordinary way.
int enrol_temp_file(const std::string& path);
// The file at `slot` is gone or has been renamed into place.
void release_temp_file(int slot);

// SIGTERM, SIGINT and SIGHUP remove every enrolled file and end the process
// by the same signal.
void remove_temp_files_on_termination();

// Holds SIGTERM, SIGINT and SIGHUP back until the process ends: for a
// process whose output is about to appear, which must say so before it may
// be stopped.
void hold_termination_signals();

// Holds SIGTERM, SIGINT and SIGHUP back for its lifetime, so that a step
// such as creating and enrolling a file, or renaming a file into place and
// saying so, is not cut in two; a signal that arrives meanwhile is
// delivered when the block ends.
class TerminationBlock {
 public:
  TerminationBlock();
  ~TerminationBlock();
  TerminationBlock(const TerminationBlock&) = delete;
  TerminationBlock& operator=(const TerminationBlock&) = delete;

 private:
  sigset_t saved_;  // the signal mask before the block
};
