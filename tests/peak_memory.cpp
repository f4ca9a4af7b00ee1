// peak_memory FILE COMMAND [ARGS...]: runs the command and writes its peak
// memory (largest resident set, in KiB) to FILE, then ends as the command
// did. The stress tests start the program through it: a process started
// straight from the test process would count the test's own memory too,
// since the kernel carries the high-water mark over through fork and exec.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {

void complain(const char* what) {
  std::cerr << "peak_memory: " << what << ": " << std::strerror(errno) << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: peak_memory FILE COMMAND [ARGS...]\n";
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    complain("fork");
    return 2;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // ends with this process
    execvp(argv[2], &argv[2]);
    complain("exec");
    _exit(127);
  }
  // The program alone holds its standard input and output.
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    complain("wait4");
    return 2;
  }
  std::ofstream(argv[1]) << usage.ru_maxrss << '\n';
  if (WIFSIGNALED(status)) {
    static_cast<void>(std::signal(WTERMSIG(status), SIG_DFL));
    static_cast<void>(std::raise(WTERMSIG(status)));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
