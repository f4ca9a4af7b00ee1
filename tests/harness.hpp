// Runs the program under test as a child process and compares its output.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

using namespace std::chrono_literals;

// The command that starts the program, taken from the test binary's command
// line; the first words may be a launcher (an emulator, say).
const std::vector<std::string>& programCommand();
void setProgramCommand(std::vector<std::string> command);

// Whether the program ends its lines with CR LF, as a Windows program's
// standard output in text mode does. Then the input sent to it has CR LF line
// ends too, as a Windows console delivers them, and each "\n" in an expected
// output below stands for CR LF.
void setCrlf(bool crlf);

// `text` with the program's line ends: under --crlf each "\n" is CR LF.
std::string withLineEnds(std::string_view text);

// True for such a Windows program. Its standard streams are in text mode,
// where a Ctrl-Z byte in the input ends the input, and a pipe whose reader
// has gone fails the write instead of raising a signal.
bool windowsTextMode();

// `typed` as the program reads it: as in Windows text mode, where each CR LF
// is one line end, an LF, and any other CR is data. Under --crlf the test's
// line ends go out as CR LF and the system joins just those, so there the
// program reads what the test typed.
std::string asRead(std::string_view typed);

// Where the program's standard input comes from: a pipe that carries the
// input text, a file that holds it (all there from the start, as a session
// redirected from a file reads it), a directory (which cannot be read), or
// nowhere (closed).
enum class Input { pipe, file, directory, closed };

// Where the program's standard output goes: a pipe read to its end, the
// full device, nowhere (closed), a pipe whose reader has gone, or a file
// that may grow only to Launch::outputLimit bytes, after which writes fail.
enum class Output { pipe, fullDevice, closed, readerGone, limitedFile };

// How the program is started.
struct Launch {
  std::vector<std::string> arguments;  // after the command that starts it
  Input input = Input::pipe;
  Output output = Output::pipe;
  long outputLimit = 0;   // for Output::limitedFile
  long addressSpace = 0;  // a limit on the program's memory, in bytes; 0: none
  // The input goes byte for byte, its "\n" not made the program's line ends
  // (see withLineEnds).
  bool lineEndsAsGiven = false;
  std::chrono::milliseconds timeout = 20s;
};

struct Result {
  std::string out;
  std::string err;
  int status = -1;  // exit status; -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  bool timedOut = false;
  long peakMemoryKiB = 0;  // measured by runMeasured only
};

// Runs the program to its end with `input` as all of standard input. A run
// that takes longer than Launch::timeout is killed and marked timed out.
Result run(const std::string& input, Output output = Output::pipe);

// As run(), started as `launch` says.
Result run(const std::string& input, const Launch& launch);

// As run(), with the program's peak memory measured.
Result runMeasured(const std::string& input, std::chrono::milliseconds timeout);

// The program driven step by step: through a pipe, or at a terminal (a
// pseudo-terminal without echo, so the screen holds only what it writes,
// and with TERM=dumb, so the program reads it as it reads a pipe).
class Session {
 public:
  enum class Channel { pipe, terminal };

  explicit Session(Channel channel);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  Session(Session&&) = delete;
  Session& operator=(Session&&) = delete;

  void send(std::string_view text);
  // As send, byte for byte: its "\n" are not made the program's line ends.
  void sendBytes(const std::string& bytes);
  // Everything written since the last call, once it ends with `expected`;
  // whatever came if it does not within `timeout`.
  std::string readUntil(std::string_view expected,
                        std::chrono::milliseconds timeout = 10s);
  // The exit status once the program has ended; -1 if it does not in time.
  int waitForExit(std::chrono::milliseconds timeout = 10s);

 private:
  int pid = -1;
  int input = -1;
  int output = -1;
  std::string pending;
};

// Success when the two are equal byte for byte, once the line ends of
// `expected` are the program's; otherwise both shown around the first byte
// where they differ.
testing::AssertionResult sameBytes(std::string_view expected,
                                   std::string_view actual);

}  // namespace harness
