// Starts the program under test as a child process, with its input,
// output and limits set up (see harness.hpp).
#include "harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;

// A static inside the function is built at its first use, so setProgramCommand can run before
// other code here has touched it. The reference lets the setter replace the command in place.
std::vector<std::string>& commandStore() {
  static std::vector<std::string> command;
  return command;
}

// False until setCrlf changes it; withLineEnds, asRead and windowsTextMode all go by this one
// flag.
bool& crlfLineEnds() {
  static bool crlf = false;
  return crlf;
}

// Reads errno, so it must come straight after the call that failed, before another call can change
// it.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void check(bool ok, const char* what) {
  if (!ok) {
    fail(what);
  }
}

// Both ends close on exec, so the program keeps only the copies that dup2 makes. Otherwise it
// would hold a write end of its own input and wait for an end that cannot come. There is no
// destructor: whoever takes the ends closes them.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    check(pipe2(ends, O_CLOEXEC) == 0, "pipe2");
    read = ends[0];
    write = ends[1];
  }
};

// The -1 left behind makes a second call do nothing, and poll skips a negative descriptor, so a
// closed stream can stay in its list.
void closeFd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// In the child, after its standard streams are in place.
[[noreturn]] void execProgram(std::vector<std::string> command) {
  // The test ignores it; the program must not. It cannot fail for SIGPIPE.
  static_cast<void>(std::signal(SIGPIPE, SIG_DFL));
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  // The pointers lead into the strings of `command`, a copy that this function holds until execvp
  // has replaced the process.
  for (std::string& word : command) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  // Reached only when execvp fails. _exit skips the exit handlers and buffered output that the
  // child copied from the test; 127 is the shell's status for a command not found.
  _exit(127);
}

// Kept between 0 and 1000000: a negative timeout would make poll wait without end, and a very long
// one might not fit an int. Less than a millisecond left gives 0, so the caller's loop looks at
// the clock again.
int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(
      0, std::min<std::chrono::milliseconds::rep>(left.count(), 1000000)));
}

// Waits for the child until the deadline, then kills it.
void reap(int pid, Clock::time_point deadline, Result& result) {
  int status = 0;
  for (;;) {
    // Asked before the clock is looked at, so a child that has already ended gives its real status
    // even if the deadline has passed.
    const int done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      break;
    }
    if (Clock::now() >= deadline) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught or ignored, so this wait ends, and it leaves no zombie behind.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // After a timeout the exit status is left unset, even if the child managed to exit just before
  // the kill; a child that the kill ended has SIGKILL as its signal.
  if (WIFEXITED(status) && !result.timedOut) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

std::string escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0xf0 would be negative and index outside `digits`;
    // unsigned, it gives \xf0.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      // Backslashes are doubled below, so that a typed backslash and n cannot be mistaken for a
      // line end.
      text += "\\r";
    } else if (c == '\\') {
      text += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7f) {
      static const char digits[] = "0123456789abcdef";
      text += "\\x";
      text += digits[byte >> 4];
      text += digits[byte & 0xf];
    } else {
      text += c;
    }
  }
  return text;
}

// The program's standard input, output and error.
struct Streams {
  Pipe in;
  Pipe out;
  Pipe err;
};

// In the child: `fd` as its descriptor `target`; a child that cannot set
// up its streams ends at once, before it could read the test's own.
void placeIn(int fd, int target) {
  // A failed open arrives here as -1, so callers pass its result on unchecked. The copy that dup2
  // makes stays open across exec, unlike the original.
  if (fd < 0 || dup2(fd, target) < 0) {
    _exit(127);
  }
}

// In the child: puts its standard streams and limits in place and starts
// `command`. An input file is `inputFile`, at its start; a limited output
// file is `outputFile`, open for writing.
[[noreturn]] void startChild(const std::vector<std::string>& command,
                             const Streams& streams, const Launch& launch,
                             int inputFile, int outputFile) {
  switch (launch.input) {
    case Input::pipe:
      placeIn(streams.in.read, STDIN_FILENO);
      break;
    case Input::file:
      placeIn(inputFile, STDIN_FILENO);
      break;
    case Input::directory:
      placeIn(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC), STDIN_FILENO);
      break;
    case Input::closed:
      close(STDIN_FILENO);
      break;
  }
  switch (launch.output) {
    case Output::pipe:
    // The same pipe in both cases: for readerGone it is runCommand that closes the reading end, in
    // the parent.
    case Output::readerGone:
      placeIn(streams.out.write, STDOUT_FILENO);
      break;
    case Output::fullDevice:
      placeIn(open("/dev/full", O_WRONLY | O_CLOEXEC), STDOUT_FILENO);
      break;
    case Output::closed:
      close(STDOUT_FILENO);
      break;
    case Output::limitedFile: {
      placeIn(outputFile, STDOUT_FILENO);
      // Past the limit a write fails with EFBIG, once the signal that would
      // end the program instead is ignored.
      const rlimit size{static_cast<rlim_t>(launch.outputLimit),
                        static_cast<rlim_t>(launch.outputLimit)};
      if (setrlimit(RLIMIT_FSIZE, &size) != 0) {
        _exit(127);
      }
      // An ignored signal stays ignored across exec, so this holds for the program too.
      static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
      break;
    }
  }
  placeIn(streams.err.write, STDERR_FILENO);
  // Set last, just before the exec, and kept across it; 0 means no limit.
  if (launch.addressSpace > 0) {
    const rlimit memory{static_cast<rlim_t>(launch.addressSpace),
                        static_cast<rlim_t>(launch.addressSpace)};
    if (setrlimit(RLIMIT_AS, &memory) != 0) {
      _exit(127);
    }
  }
  execProgram(command);
}

// An unlinked temporary file, open for reading and writing.
int temporaryFile() {
  // An array and not a pointer to a literal, since mkstemp writes the name it chose over the X's.
  char name[] = "/tmp/finance_tracker_out_XXXXXX";
  const int fd = mkstemp(name);
  check(fd >= 0, "mkstemp");
  unlink(name);
  return fd;
}

// An unlinked temporary file that holds `contents`, its offset at the start.
int fileHolding(std::string_view contents) {
  const int fd = temporaryFile();
  std::size_t written = 0;
  while (written < contents.size()) {
    // pwrite leaves the file offset at 0. The child's descriptor shares that offset, so the
    // program reads from the first byte.
    const ssize_t n =
        pwrite(fd, contents.data() + written, contents.size() - written,
               static_cast<off_t>(written));
    check(n > 0, "write the input file");
    written += static_cast<std::size_t>(n);
  }
  return fd;
}

std::string fileContents(int fd) {
  std::string contents;
  char buffer[65536];
  ssize_t n = 0;
  // Reads at a position of its own, as the offset shared with the program stands where its writes
  // ended.
  while ((n = pread(fd, buffer, sizeof buffer,
                    static_cast<off_t>(contents.size()))) > 0) {
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  return contents;
}

// Sends what the program's input pipe takes of the rest of `input`; closes
// the pipe once all is sent, or once the program has stopped reading.
void feed(int& fd, const std::string& input, std::size_t& written) {
  const ssize_t n = write(fd, input.data() + written, input.size() - written);
  if (n > 0) {
    written += static_cast<std::size_t>(n);
  }
  // EAGAIN only means that the pipe is full for now. Another error, such as EPIPE, means that no
  // more can be sent; it arrives as an error because the test ignores SIGPIPE.
  if ((n < 0 && errno != EAGAIN) || written == input.size()) {
    closeFd(fd);
  }
}

// Appends what has arrived on `fd` to `sink`; closes `fd` at its end.
void drain(int& fd, std::string& sink) {
  char buffer[65536];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    sink.append(buffer, static_cast<std::size_t>(n));
  } else {
    closeFd(fd);
  }
}

// Runs `command` to its end with `input` as all of its standard input.
Result runCommand(const std::vector<std::string>& command,
                  const std::string& input, const Launch& launch) {
  const Clock::time_point deadline = Clock::now() + launch.timeout;
  Streams streams;
  // References into `streams`, so closeFd marks the ends closed there as well.
  auto& [in, out, err] = streams;
  int inputFile = -1;
  if (launch.input == Input::file) {
    // Filled before the fork, so the whole input is there when the program starts.
    inputFile = fileHolding(input);
  }
  int outputFile = -1;
  if (launch.output == Output::limitedFile) {
    outputFile = temporaryFile();
  }
  const int pid = fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    startChild(command, streams, launch, inputFile, outputFile);
  }
  // The parent gives up its copies of the child's ends. While it held a write end, reading the
  // program's output would not come to an end.
  closeFd(inputFile);
  closeFd(in.read);
  closeFd(out.write);
  closeFd(err.write);
  if (launch.output == Output::readerGone ||
      launch.output == Output::limitedFile) {
    closeFd(out.read);
  }
  // A blocking write of a large input could wait for a program that itself waits for its full
  // output pipe to be read, and neither would go on.
  check(fcntl(in.write, F_SETFL, O_NONBLOCK) == 0, "fcntl");

  Result result;
  std::size_t written = 0;
  if (input.empty() || launch.input == Input::file) {
    closeFd(in.write);
  }
  // Goes on until both output and error have ended; input not yet taken does not keep it going.
  while ((out.read >= 0 || err.read >= 0) && Clock::now() < deadline) {
    pollfd fds[3] = {
        {in.write, POLLOUT, 0}, {out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    if (poll(fds, 3, millisecondsLeft(deadline)) < 0) {
      check(errno == EINTR, "poll");
      continue;
    }
    // Any event counts, not just POLLOUT: when the reader has gone, poll reports an error, and the
    // write in feed then fails and closes the pipe.
    if (fds[0].revents != 0) {
      feed(in.write, input, written);
    }
    if (fds[1].revents != 0) {
      drain(out.read, result.out);
    }
    if (fds[2].revents != 0) {
      drain(err.read, result.err);
    }
  }
  closeFd(in.write);
  closeFd(out.read);
  closeFd(err.read);
  // The same deadline as the loop's: a program still running when the loop ran out of time is
  // killed at once.
  reap(pid, deadline, result);
  // Read only after the program has ended, so the file holds everything it wrote.
  if (outputFile >= 0) {
    result.out = fileContents(outputFile);
    closeFd(outputFile);
  }
  return result;
}

testing::AssertionResult compareBytes(std::string_view wanted,
                                      std::string_view actual) {
  if (wanted == actual) {
    return testing::AssertionSuccess();
  }
  // Compared over the shorter length only. Where one text begins with the other, `at` is that
  // length, so the substr calls below stay in range.
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(wanted.begin(),
                    wanted.begin() + static_cast<std::ptrdiff_t>(std::min(
                                         wanted.size(), actual.size())),
                    actual.begin())
          .first -
      wanted.begin());
  // Counts the line ends before the difference: for "ab\ncd" against "ab\ncx", `at` is 4 and the
  // line is 2.
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(
              wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(at),
              '\n'));
  const std::size_t from = at > 40 ? at - 40 : 0;
  std::ostringstream message;
  message << "output differs at byte " << at << " (line " << line
          << "); lengths " << wanted.size() << " expected, " << actual.size()
          << " actual\n"
          << "  expected: ..." << escaped(wanted.substr(from, at - from))
          << " >>> " << escaped(wanted.substr(at, 60)) << "\n"
          << "    actual: ..." << escaped(actual.substr(from, at - from))
          << " >>> " << escaped(actual.substr(at, 60));
  return testing::AssertionFailure() << message.str();
}

}  // namespace

const std::vector<std::string>& programCommand() { return commandStore(); }

void setProgramCommand(std::vector<std::string> command) {
  commandStore() = std::move(command);
}

void setCrlf(bool crlf) { crlfLineEnds() = crlf; }

// Puts a CR before every LF, one that already follows a CR included: "a\r\n" becomes "a\r\r\n".
std::string withLineEnds(std::string_view text) {
  if (!crlfLineEnds()) {
    return std::string(text);
  }
  std::string converted;
  for (const char c : text) {
    if (c == '\n') {
      converted += '\r';
    }
    converted += c;
  }
  return converted;
}

bool windowsTextMode() { return crlfLineEnds(); }

std::string asRead(std::string_view typed) {
  if (crlfLineEnds()) {
    return std::string(typed);
  }
  std::string read;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    // Drops a CR only where an LF follows at once: "a\r\nb\rc" becomes "a\nb\rc", and "\r\r\n"
    // keeps its first CR. The length is tested before the next byte is looked at.
    if (typed[i] != '\r' || i + 1 == typed.size() || typed[i + 1] != '\n') {
      read += typed[i];
    }
  }
  return read;
}

Result run(const std::string& input, Output output) {
  Launch launch;
  launch.output = output;
  return run(input, launch);
}

Result run(const std::string& input, const Launch& launch) {
  // A copy, so that this launch's arguments do not stay in the stored command.
  std::vector<std::string> command = programCommand();
  command.insert(command.end(), launch.arguments.begin(),
                 launch.arguments.end());
  return runCommand(
      command, launch.lineEndsAsGiven ? input : withLineEnds(input), launch);
}

Result runMeasured(const std::string& input,
                   std::chrono::milliseconds timeout) {
  char report[] = "/tmp/finance_tracker_peak_XXXXXX";
  const int fd = mkstemp(report);
  check(fd >= 0, "mkstemp");
  // Only the name is needed: the tool gets it as its first argument, with the program's command
  // after it.
  close(fd);
  std::vector<std::string> command = {PEAK_MEMORY_TOOL, report};
  command.insert(command.end(), programCommand().begin(),
                 programCommand().end());
  Launch launch;
  launch.timeout = timeout;
  Result result = runCommand(command, withLineEnds(input), launch);
  // Read once runCommand has seen the tool end, and before the file is removed.
  std::ifstream(report) >> result.peakMemoryKiB;
  unlink(report);
  return result;
}

Session::Session(Channel channel) {
  int childIn = -1;
  int childOut = -1;
  if (channel == Channel::pipe) {
    // Pipe closes nothing when it goes out of scope, so the ends copied out here stay open after
    // the block.
    Pipe in;
    Pipe out;
    childIn = in.read;
    input = in.write;
    childOut = out.write;
    output = out.read;
  } else {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    check(master >= 0, "posix_openpt");
    check(grantpt(master) == 0 && unlockpt(master) == 0, "unlockpt");
    // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal; the child
    // claims it after its fork.
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    check(terminal >= 0, "open terminal");
    termios settings{};
    check(tcgetattr(terminal, &settings) == 0, "tcgetattr");
    // With echo on, the typed text would come back mixed into the program's output; with output
    // processing on, "\n" would arrive as "\r\n". Both are off before the fork, so they hold from
    // the first byte.
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    check(tcsetattr(terminal, TCSANOW, &settings) == 0, "tcsetattr");
    input = master;
    output = master;
    childIn = terminal;
    childOut = terminal;
  }
  pid = fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    if (channel == Channel::terminal) {
      // Only a session leader without a controlling terminal can take one, so setsid comes before
      // the ioctl.
      setsid();
      ioctl(childIn, TIOCSCTTY, 0);
      // A terminal that cannot edit lines: the program reads in cooked
      // mode, so the bytes it writes are the ones checked here.
      setenv("TERM", "dumb", 1);
    }
    dup2(childIn, STDIN_FILENO);
    dup2(childOut, STDOUT_FILENO);
    execProgram(programCommand());
  }
  close(childIn);
  // On a terminal both are one descriptor, which must be closed once only.
  if (childOut != childIn) {
    close(childOut);
  }
}

Session::~Session() {
  // waitForExit sets pid to -1, so this ends only a program that nobody waited for. With the
  // deadline at now, reap checks once and then kills.
  if (pid > 0) {
    Result ignored;
    reap(pid, Clock::now(), ignored);
  }
  // A terminal has one descriptor for both directions; closing it twice could hit an unrelated one
  // that had taken its number.
  if (input != output) {
    closeFd(input);
  }
  closeFd(output);
}

void Session::send(std::string_view text) { sendBytes(withLineEnds(text)); }

void Session::sendBytes(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = write(input, bytes.data() + sent, bytes.size() - sent);
    check(n > 0, "write to the program");
    sent += static_cast<std::size_t>(n);
  }
}

// Waits until the output ends with `expected`, not merely contains it. Returns what has arrived
// since the last call, also after a timeout or the program's end, so that the caller's comparison
// shows what came instead.
std::string Session::readUntil(std::string_view expected,
                               std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  const std::string ending = withLineEnds(expected);
  auto complete = [&] {
    return pending.size() >= ending.size() &&
           std::string_view(pending).substr(pending.size() - ending.size()) ==
               ending;
  };
  while (!complete() && Clock::now() < deadline) {
    pollfd fd{output, POLLIN, 0};
    if (poll(&fd, 1, millisecondsLeft(deadline)) <= 0) {
      // Nothing came or a signal interrupted; the loop's condition decides whether time is left.
      continue;
    }
    char buffer[4096];
    const ssize_t n = read(output, buffer, sizeof buffer);
    if (n <= 0) {
      break;  // the program has ended and closed its output
    }
    pending.append(buffer, static_cast<std::size_t>(n));
  }
  // Leaves `pending` empty, so the next step's output is compared on its own.
  return std::exchange(pending, std::string());
}

int Session::waitForExit(std::chrono::milliseconds timeout) {
  Result result;
  reap(pid, Clock::now() + timeout, result);
  // The process has been collected and its number may be given to another, so the destructor must
  // not kill it.
  pid = -1;
  return result.status;
}

// Only the expected text is converted; the actual bytes are compared as they came.
testing::AssertionResult sameBytes(std::string_view expected,
                                   std::string_view actual) {
  return compareBytes(withLineEnds(expected), actual);
}

}  // namespace harness
