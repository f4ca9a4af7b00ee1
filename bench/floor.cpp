// floor EXPECTED OUT: the I/O floor of a session, the least that any program
// giving its output must do. Before its clock starts it loads EXPECTED, the
// session's output, into memory; on the clock it reads standard input to its
// end in 1 MiB blocks, then creates OUT and writes EXPECTED to it in 1 MiB
// blocks, and closes it. It prints the seconds that took. POSIX only, as the
// benchmark is.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t blockSize = std::size_t{1} << 20;

int fail(const char* what) {
  std::cerr << "floor: " << what << ": " << std::strerror(errno) << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: floor EXPECTED OUT < INPUT\n";
    return 2;
  }
  // Read at its known size, the output takes no more memory than its own:
  // grown as it was read, its copies would take nearly twice that, which the
  // warm-up before this run would have to cover too.
  std::ifstream file(argv[1], std::ios::binary | std::ios::ate);
  if (!file) {
    return fail(argv[1]);
  }
  std::string expected(static_cast<std::size_t>(file.tellg()), '\0');
  file.seekg(0);
  if (!file.read(expected.data(),
                 static_cast<std::streamsize>(expected.size()))) {
    return fail("read EXPECTED");
  }
  std::vector<char> block(blockSize);
  // The output file must be new, as it is created on the clock.
  if (unlink(argv[2]) != 0 && errno != ENOENT) {
    return fail("unlink");
  }

  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const ssize_t count = read(STDIN_FILENO, block.data(), block.size());
    if (count == 0) {
      break;
    }
    if (count < 0 && errno != EINTR) {
      return fail("read");
    }
  }
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (out < 0) {
    return fail("open");
  }
  for (std::size_t done = 0; done < expected.size();) {
    const std::size_t size = std::min(blockSize, expected.size() - done);
    const ssize_t written = write(out, expected.data() + done, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail("write");
    }
    done += static_cast<std::size_t>(written);
  }
  if (close(out) != 0) {
    return fail("close");
  }
  const std::chrono::duration<double> took =
      std::chrono::steady_clock::now() - start;

  std::cout << std::fixed << std::setprecision(6) << took.count() << '\n';
  return 0;
}
