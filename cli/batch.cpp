#include "cli/batch.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "cli/convert_file.h"
#include "cli/progress.h"

namespace {

struct Worker {
  size_t input;
  int pipe_fd;  // read end: the worker's failure text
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

// In the child: convert, write the reason of a failure to the pipe, leave.
[[noreturn]] void run_worker(const ConvertOptions& options, const std::string& input, int pipe_fd,
                             ProgressSlot* progress) {
  std::string error;
  bool ok;
  {
    const ProgressPublisher publisher(progress);
    ok = convert_file(options, input, &error);
  }
  if (!ok) {
    if (error.empty()) error = "conversion failed";
    const ssize_t written = write(pipe_fd, error.data(), error.size());
    (void)written;
  }
  close(pipe_fd);
  std::fflush(nullptr);
  _exit(ok ? 0 : 1);
}

}  // namespace

int run_batch(const ConvertOptions& options) {
  const size_t total = options.inputs.size();
  ProgressLine progress(options.inputs, !options.quiet && isatty(STDERR_FILENO));
  std::map<pid_t, Worker> running;
  size_t next = 0;
  size_t done = 0;
  int failed = 0;
  std::fflush(nullptr);

  const auto report = [&](const std::string& input, const std::string& reason) {
    progress.clear();
    std::fprintf(stderr, "linovra-convert: %s: %s\n", input.c_str(), reason.c_str());
    ++failed;
  };

  progress.refresh();
  while (next < total || !running.empty()) {
    while (next < total && running.size() < static_cast<size_t>(options.jobs)) {
      int fds[2];
      if (pipe(fds) != 0) {
        report(options.inputs[next++], std::string("cannot start a worker: ") + std::strerror(errno));
        ++done;
        continue;
      }
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        run_worker(options, options.inputs[next], fds[1], progress.slot(next));
      }
      close(fds[1]);
      if (pid < 0) {
        close(fds[0]);
        report(options.inputs[next++], std::string("cannot start a worker: ") + std::strerror(errno));
        ++done;
        continue;
      }
      progress.started(next);
      running[pid] = Worker{next++, fds[0]};
    }
    if (running.empty()) break;

    int status = 0;
    // With a progress line the wait wakes up to redraw it.
    const pid_t pid = waitpid(-1, &status, progress.enabled() ? WNOHANG : 0);
    if (pid == 0) {
      progress.refresh();
      usleep(100000);
      continue;
    }
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const auto it = running.find(pid);
    if (it == running.end()) continue;
    const Worker worker = it->second;
    running.erase(it);
    const std::string reason = read_all(worker.pipe_fd);
    close(worker.pipe_fd);
    const std::string& input = options.inputs[worker.input];
    ++done;
    if (WIFSIGNALED(status)) {
      report(input, std::string("conversion crashed (") + strsignal(WTERMSIG(status)) + ")");
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      report(input, reason.empty() ? "conversion failed" : reason);
    }
    progress.finished(worker.input, done, failed);
  }
  progress.finish();
  return failed;
}
