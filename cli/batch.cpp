#include "cli/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/temp_files.h"
#include "cli/batch_inputs.h"
#include "cli/convert_file.h"
#include "cli/progress.h"
#include "cli/report.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t termination_signal = 0;

void on_termination(int signal) { termination_signal = signal; }
void on_child(int) {}

sigset_t batch_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kTerminationSignals) sigaddset(&set, signal);
  sigaddset(&set, SIGCHLD);
  return set;
}

// The batch keeps these signals blocked and takes them only while it waits
// (sigsuspend), so that none slips in between a look at the flag and the
// wait. Returns the mask to wait with.
sigset_t catch_batch_signals(sigset_t* original) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_termination;
  for (int signal : kTerminationSignals) sigaction(signal, &action, nullptr);
  action.sa_handler = on_child;
  sigaction(SIGCHLD, &action, nullptr);
  const sigset_t set = batch_signals();
  pthread_sigmask(SIG_BLOCK, &set, original);
  sigset_t waiting = *original;
  for (int signal : kTerminationSignals) sigdelset(&waiting, signal);
  sigdelset(&waiting, SIGCHLD);
  return waiting;
}

struct Worker {
  size_t item;
  int pipe_fd;  // read end: the worker's result
  Clock::time_point started;
};

std::string read_all(int fd) {
  std::string text;
  char buffer[1024];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

void write_text(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// In the child: convert, tell the parent how it went ("ok PAGES PATHS
// LAYERS" and the output on the next line, or "failed" and the reason on
// the next line), leave.
[[noreturn]] void run_worker(const ConvertOptions& options, const BatchItem& item, int pipe_fd,
                             ProgressSlot* progress) {
  // A worker whose batch is gone stops too, and removes its files.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  remove_temp_files_on_termination();
  std::signal(SIGCHLD, SIG_DFL);
  std::signal(SIGPIPE, SIG_IGN);
  const sigset_t set = batch_signals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);

  ConvertResult result;
  std::string error;
  bool ok;
  {
    const ProgressPublisher publisher(progress);
    ok = convert_file(options, item, &result, &error);
  }
  if (ok) {
    write_text(pipe_fd, "ok " + std::to_string(result.pages) + " " + std::to_string(result.paths) + " " +
                            std::to_string(result.layers) + "\n" + result.output);
  } else {
    write_text(pipe_fd, "failed\n" + (error.empty() ? std::string("conversion failed") : error));
  }
  close(pipe_fd);
  std::fflush(nullptr);
  _exit(ok ? 0 : 1);
}

// An output not older than its input, so --skip-existing passes it by.
bool up_to_date(const std::string& input, const std::string& output) {
  struct stat in {};
  struct stat out {};
  if (stat(input.c_str(), &in) != 0 || stat(output.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return false;
  if (out.st_mtim.tv_sec != in.st_mtim.tv_sec) return out.st_mtim.tv_sec > in.st_mtim.tv_sec;
  return out.st_mtim.tv_nsec >= in.st_mtim.tv_nsec;
}

std::string duration_text(double seconds) {
  char text[48];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else {
    const long whole = static_cast<long>(seconds);
    if (whole >= 3600) {
      std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
      std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    }
  }
  return text;
}

std::vector<std::string> names_of(const std::vector<BatchItem>& items) {
  std::vector<std::string> names;
  names.reserve(items.size());
  for (const BatchItem& item : items) names.push_back(item.input);
  return names;
}

class Batch {
 public:
  explicit Batch(const ConvertOptions& options)
      : options_(options),
        items_(collect_batch(options)),
        item_names_(names_of(items_)),
        on_terminal_(!options.quiet && isatty(STDERR_FILENO)),
        progress_(item_names_, on_terminal_) {}

  int run() {
    const Clock::time_point began = Clock::now();
    if (!options_.report_path.empty() && !report_.open(options_.report_path, &report_error_)) {
      std::fprintf(stderr, "linovra-convert: %s\n", report_error_.c_str());
      return 1;
    }
    mark_shared_outputs();
    sigset_t original;
    const sigset_t waiting = catch_batch_signals(&original);
    std::fflush(nullptr);
    progress_.refresh();
    // With a progress line the wait wakes up to redraw it.
    const timespec redraw{0, 100'000'000};
    while (next_ < items_.size() || !running_.empty()) {
      if (termination_signal != 0) stop_workers();
      while (termination_signal == 0 && next_ < items_.size() &&
             running_.size() < static_cast<size_t>(options_.jobs) && !output_in_use(items_[next_])) {
        start(next_++);
      }
      if (running_.empty()) break;
      if (!reap_finished()) {
        if (progress_.enabled()) {
          ppoll(nullptr, 0, &redraw, &waiting);
          progress_.refresh();
        } else {
          sigsuspend(&waiting);
        }
      }
    }
    progress_.finish();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    if (on_terminal_ && (items_.size() > 1 || options_.recursive)) print_summary(seconds);
    if (termination_signal != 0) {
      std::signal(termination_signal, SIG_DFL);
      pthread_sigmask(SIG_SETMASK, &original, nullptr);
      raise(termination_signal);
    }
    pthread_sigmask(SIG_SETMASK, &original, nullptr);
    return counts_.failed == 0 && !report_failed_ ? 0 : 1;
  }

 private:
  // The batch's last line on a terminal. A stopped batch says so, and what
  // it left: conversions cut short and inputs never started.
  void print_summary(double seconds) const {
    std::string line = "linovra-convert: ";
    if (termination_signal != 0) line += std::string("stopped by SIG") + sigabbrev_np(termination_signal) + ": ";
    line += std::to_string(counts_.converted) + " converted, " + std::to_string(counts_.skipped) + " skipped, " +
            std::to_string(counts_.failed) + " failed";
    if (termination_signal != 0) {
      const size_t not_started = items_.size() - counts_.done() - cut_short_;
      line += ", " + std::to_string(cut_short_) + " cut short, " + std::to_string(not_started) + " not started";
    }
    line += " in " + duration_text(seconds) + "\n";
    std::fputs(line.c_str(), stderr);
  }

  // Two images found in one folder with one stem (scan.png and scan.tif)
  // would write over each other's drawing; the later one fails instead.
  // Files named on the command line keep the plain rule: the last one
  // stays (see output_in_use).
  void mark_shared_outputs() {
    if (options_.to_stdout) return;
    std::map<std::string, size_t> first;
    for (size_t i = 0; i < items_.size(); ++i) {
      BatchItem& item = items_[i];
      if (!item.problem.empty()) continue;
      const auto [it, added] = first.emplace(output_path_for(options_, item), i);
      if (!added && item.found) {
        item.problem = "its output " + it->first + " is also the output of " + items_[it->second].input;
      }
    }
  }

  // Files named on the command line that share an output are converted in
  // their order, one after another whatever -j, so the last one stays as it
  // would in a run of one job; the batch waits for the earlier to end.
  bool output_in_use(const BatchItem& item) const {
    if (options_.to_stdout || running_.empty()) return false;
    const std::string output = output_path_for(options_, item);
    for (const auto& [pid, worker] : running_) {
      if (output_path_for(options_, items_[worker.item]) == output) return true;
    }
    return false;
  }

  // With a file per page, the first page's file is written last and stands
  // for the input's pages.
  bool is_up_to_date(const BatchItem& item) const {
    if (up_to_date(item.input, output_path_for(options_, item))) return true;
    return options_.all_pages && !options_.writer->multi_page &&
           up_to_date(item.input, page_output_path(options_, item, 1));
  }

  void start(size_t index) {
    const BatchItem& item = items_[index];
    if (!item.problem.empty()) {
      finish(index, "failed", item.problem, 0, {});
      return;
    }
    if (options_.skip_existing && !options_.to_stdout && is_up_to_date(item)) {
      finish(index, "skipped", "output is up to date", 0, {});
      return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      finish(index, "failed", std::string("cannot start a worker: ") + std::strerror(errno), 0, {});
      return;
    }
    // The batch's signals are blocked here, so the worker sets up its own
    // handlers before one may reach it.
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      run_worker(options_, item, fds[1], progress_.slot(index));
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      finish(index, "failed", std::string("cannot start a worker: ") + std::strerror(errno), 0, {});
      return;
    }
    progress_.started(index);
    running_[pid] = Worker{index, fds[0], Clock::now()};
  }

  // Takes every worker that has ended; false when none had.
  bool reap_finished() {
    bool any = false;
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
      const auto it = running_.find(pid);
      if (it == running_.end()) continue;
      any = true;
      const Worker worker = it->second;
      running_.erase(it);
      take_result(worker, status);
    }
    return any;
  }

  void take_result(const Worker& worker, int status) {
    const std::string message = read_all(worker.pipe_fd);
    close(worker.pipe_fd);
    const double seconds = std::chrono::duration<double>(Clock::now() - worker.started).count();
    ConvertResult result;
    const size_t newline = message.find('\n');
    const std::string rest = newline == std::string::npos ? std::string() : message.substr(newline + 1);
    if (std::sscanf(message.c_str(), "ok %d %ld %d", &result.pages, &result.paths, &result.layers) == 3) {
      result.output = rest;
      finish(worker.item, "ok", {}, seconds, result);
    } else if (stopping_ && WIFSIGNALED(status)) {
      // Stopped on the way: neither converted nor failed.
      ++cut_short_;
    } else if (WIFSIGNALED(status)) {
      finish(worker.item, "failed", std::string("conversion crashed (") + strsignal(WTERMSIG(status)) + ")", seconds,
             {});
    } else {
      finish(worker.item, "failed", rest.empty() ? "conversion failed" : rest, seconds, {});
    }
  }

  void stop_workers() {
    if (stopping_) return;
    stopping_ = true;
    for (const auto& [pid, worker] : running_) kill(pid, SIGTERM);
  }

  void finish(size_t index, const char* status, const std::string& reason, double seconds,
              const ConvertResult& result) {
    const BatchItem& item = items_[index];
    const bool ok = std::strcmp(status, "ok") == 0;
    if (ok) ++counts_.converted;
    if (std::strcmp(status, "skipped") == 0) ++counts_.skipped;
    if (std::strcmp(status, "failed") == 0) {
      ++counts_.failed;
      progress_.clear();
      std::fprintf(stderr, "linovra-convert: %s: %s\n", item.input.c_str(), reason.c_str());
    }
    progress_.finished(index, counts_);
    if (!report_.is_open()) return;
    ReportLine line;
    line.input = item.input;
    if (!result.output.empty()) {
      line.output = result.output;
    } else if (options_.to_stdout) {
      line.output = "-";
    } else if (item.problem.empty()) {
      line.output = output_path_for(options_, item);
    }
    line.status = status;
    line.reason = reason;
    line.seconds = seconds;
    line.pages = result.pages;
    line.paths = result.paths;
    line.layers = result.layers;
    if (!report_.write(line, &report_error_)) {
      progress_.clear();
      std::fprintf(stderr, "linovra-convert: %s\n", report_error_.c_str());
      report_failed_ = true;
    }
  }

  const ConvertOptions& options_;
  std::vector<BatchItem> items_;
  std::vector<std::string> item_names_;  // what the progress line shows
  bool on_terminal_;
  ProgressLine progress_;
  Report report_;
  std::string report_error_;
  bool report_failed_ = false;
  std::map<pid_t, Worker> running_;
  size_t next_ = 0;
  BatchCounts counts_;
  size_t cut_short_ = 0;  // conversions stopped on the way
  bool stopping_ = false;
};

}  // namespace

int run_batch(const ConvertOptions& options) { return Batch(options).run(); }
