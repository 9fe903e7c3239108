/*
 * Keeps a fixed table of 16 path slots that a signal handler can read without allocating.
 * enrol_temp_file claims a free slot with an atomic flag, copies the path and only then marks the
 * slot used; release_temp_file clears used before freeing the claim. The handler unlinks each used
 * path, restores the default action and re-raises. TerminationBlock and hold_termination_signals
 * mask the same three signals through pthread_sigmask.
 */
#include "app/temp_files.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace {

constexpr int kSlots = 16;
constexpr size_t kPathBytes = 4096;

struct Slot {
  // used is stored with release ordering only after the path is copied, so the handler never reads
  // a half-written path.
  std::atomic<bool> used{false};
  char path[kPathBytes] = {};
};
Slot slots[kSlots];

// Claims a slot for the enrolling side; the handler reads only used slots.
std::atomic<bool> claimed[kSlots];

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kTerminationSignals) sigaddset(&set, signal);
  return set;
}

void on_termination(int signal) {
  for (Slot& slot : slots) {
    if (slot.used.load(std::memory_order_acquire)) unlink(slot.path);
  }
  // The signal stays blocked inside the handler, so the re-raised signal is delivered with SIG_DFL
  // when the handler returns and ends the process by that signal.
  std::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

int enrol_temp_file(const std::string& path) {
  // A path of 4096 bytes or more would not fit with its terminating NUL.
  if (path.size() >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!claimed[i].compare_exchange_strong(expected, true)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].used.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void release_temp_file(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  // used is cleared before the claim is dropped, so a new enrolment cannot rewrite the path while
  // the handler still sees the slot as used.
  slots[slot].used.store(false, std::memory_order_release);
  claimed[slot].store(false);
}

void remove_temp_files_on_termination() {
  struct sigaction action {};
  action.sa_handler = on_termination;
  // All three signals are masked while the handler runs, so a second signal cannot interrupt the
  // unlinking loop.
  action.sa_mask = termination_set();
  for (int signal : kTerminationSignals) sigaction(signal, &action, nullptr);
}

void hold_termination_signals() {
  const sigset_t set = termination_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationBlock::TerminationBlock() {
  const sigset_t set = termination_set();
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

TerminationBlock::~TerminationBlock() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
