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
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: measure FILE COMMAND [ARGS...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::fprintf(stderr, "measure: fork: %s\n", std::strerror(errno));
    return 2;
  }
  if (pid == 0) {
    execvp(argv[2], &argv[2]);
    std::fprintf(stderr, "measure: exec: %s\n", std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    std::fprintf(stderr, "measure: wait4: %s\n", std::strerror(errno));
    return 2;
  }
  const std::chrono::duration<double> wall =
      std::chrono::steady_clock::now() - start;
  const auto seconds = [](timeval time) {
    return static_cast<double>(time.tv_sec) +
           static_cast<double>(time.tv_usec) / 1e6;
  };
  std::FILE* const figures = std::fopen(argv[1], "w");
  if (figures == nullptr) {
    std::fprintf(stderr, "measure: %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  std::fprintf(figures, "%.6f %.6f %ld\n", wall.count(),
               seconds(usage.ru_utime) + seconds(usage.ru_stime),
               usage.ru_maxrss);
  std::fclose(figures);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
