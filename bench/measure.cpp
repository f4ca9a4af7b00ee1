// measure [--warm MIB] FILE COMMAND [ARGS...]: runs the command with this
// process's standard input and output, and writes to FILE, on one line, its
// wall seconds, its CPU seconds (user and system), its peak memory (largest
// resident set, in KiB), its user seconds, its system seconds and its minor
// page faults. The clock runs from the fork to the end of the wait. Started
// straight from the benchmark, the command would count the benchmark's own
// memory too, since the kernel carries the high-water mark over through fork
// and exec; this process is small.
//
// With --warm, before the clock starts, a child of this process touches MIB
// MiB in huge pages and frees them. A virtual machine may hand free memory
// back to its host a moment after it is freed, and the first touch of such
// memory then costs far more than a touch of memory the guest still holds;
// the warm-up takes that cost off the clock. It runs in a child of its own so
// that neither this process's high-water mark nor the command's grows by it.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>

namespace {

void complain(const char* what) {
  std::cerr << "measure: " << what << ": " << std::strerror(errno) << '\n';
}

// Touches `mebibytes` MiB, one byte a 4 KiB page, and gives them back.
int touchAndFree(std::size_t mebibytes) {
  const std::size_t size = mebibytes << 20;
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    complain("mmap");
    return 1;
  }
  // Without huge pages the kernel would hand over 4 KiB pages, which need not
  // come from the 2 MiB blocks the command will be given.
  if (madvise(memory, size, MADV_HUGEPAGE) != 0) {
    complain("madvise");
  }
  auto* bytes = static_cast<volatile unsigned char*>(memory);
  for (std::size_t at = 0; at < size; at += 4096) {
    bytes[at] = 1;
  }
  if (munmap(memory, size) != 0) {
    complain("munmap");
    return 1;
  }
  return 0;
}

bool warmUp(std::size_t mebibytes) {
  const pid_t pid = fork();
  if (pid < 0) {
    complain("fork");
    return false;
  }
  if (pid == 0) {
    _exit(touchAndFree(mebibytes));
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    complain("waitpid");
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  std::size_t warm = 0;
  if (argc > 2 && std::string(argv[1]) == "--warm") {
    warm = std::strtoul(argv[2], nullptr, 10);
    first = 3;
  }
  if (argc < first + 2 || (first == 3 && warm == 0)) {
    std::cerr << "usage: measure [--warm MIB] FILE COMMAND [ARGS...]\n";
    return 2;
  }
  char* const* command = &argv[first + 1];
  if (warm > 0 && !warmUp(warm)) {
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    complain("fork");
    return 2;
  }
  if (pid == 0) {
    execvp(command[0], command);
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
  const double user = seconds(usage.ru_utime);
  const double system = seconds(usage.ru_stime);
  const long peak = usage.ru_maxrss;    // NOLINT(*-pro-type-union-access)
  const long faults = usage.ru_minflt;  // NOLINT(*-pro-type-union-access)
  std::ofstream figures(argv[first]);
  figures << std::fixed << std::setprecision(6) << wall.count() << ' '
          << user + system << ' ' << peak << ' ' << user << ' ' << system << ' '
          << faults << '\n';
  if (!figures.flush()) {
    complain(argv[first]);
    return 2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
