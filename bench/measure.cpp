// measure FILE COMMAND [ARGS...]: runs the command with this process's
// standard input and output, and writes to FILE its wall seconds, its CPU
// seconds and its peak memory (largest resident set, in KiB). The clock runs
// from the fork to the end of the wait. Started straight from the benchmark,
// the command would count the benchmark's own memory too, since the kernel
// carries the high-water mark over through fork and exec; this process is
// small.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>

namespace {

void complain(const char* what) {
  std::cerr << "measure: " << what << ": " << std::strerror(errno) << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: measure FILE COMMAND [ARGS...]\n";
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    complain("fork");
    return 2;
  }
  if (pid == 0) {
    execvp(argv[2], &argv[2]);
    complain("exec");
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    complain("wait4");
    return 2;
  }
  const std::chrono::duration<double> wall =
      std::chrono::steady_clock::now() - start;
  const auto seconds = [](timeval time) {
    return static_cast<double>(time.tv_sec) +
           static_cast<double>(time.tv_usec) / 1e6;
  };
  const long peak = usage.ru_maxrss;  // NOLINT(*-pro-type-union-access)
  std::ofstream figures(argv[1]);
  figures << std::fixed << std::setprecision(6) << wall.count() << ' '
          << seconds(usage.ru_utime) + seconds(usage.ru_stime) << ' ' << peak
          << '\n';
  if (!figures.flush()) {
    complain(argv[1]);
    return 2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
