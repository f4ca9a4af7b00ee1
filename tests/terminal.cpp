// The pseudo-terminal and libvterm's screen behind pty::PseudoTerminal (see
// terminal.hpp).
#include "terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <vterm.h>
}

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "harness.hpp"

namespace pty {
namespace {

using Clock = std::chrono::steady_clock;

// What the shell reports, and what it is told.
enum class Event : int { started, stopped, exited, killed };
// The shell checks just that one byte arrives, not which one. The other answer it can get is the
// end of the pipe, on which it kills the program.
constexpr char continueOrder = 'c';

// The message takes its reason from errno, so nothing that may change errno can come between the
// failed call and this one.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void check(bool ok, const char* what) {
  if (!ok) {
    fail(what);
  }
}

// Setting the descriptor to -1 makes a second call do nothing, so a number that the system has
// since given to another file is not closed by mistake.
void closeFd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// A deadline already past gives 0, because poll would take a negative number as a wait without
// end. The upper limit keeps the count within an int. Fractions are cut off, so 0.9 ms left also
// gives 0.
int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return static_cast<int>(
      std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1000000));
}

// The first byte tells the length and the others carry six bits each. U+00E9 takes two: 0xc0 | 3
// is 0xc3, and 0x80 | 0x29 is 0xa9.
void appendUtf8(std::string& text, std::uint32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xc0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xe0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    text += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    text += static_cast<char>(0xf0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    text += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// UTF-8 text as ISO 8859-1: the characters up to U+00FF, one byte each.
std::string toLatin1(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The lead bytes 0xc2 and 0xc3 cover exactly U+0080 to U+00FF. For 0xc3 0xa9, the low two bits
    // 3 move up to 0xc0 and join 0x29, giving 0xe9. A lead byte at the very end of the text falls
    // through to the exception.
    if (byte >= 0xc2 && byte <= 0xc3 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[++i]);
      bytes += static_cast<char>(((byte & 0x03U) << 6) | (next & 0x3fU));
    } else if (byte < 0x80) {
      bytes += static_cast<char>(byte);
    } else {
      throw std::invalid_argument("not typeable in ISO 8859-1");
    }
  }
  return bytes;
}

std::string fromLatin1(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    // ISO 8859-1 bytes equal their code points. Without the cast to unsigned, a char above 0x7f
    // could be negative and turn into a huge code point.
    appendUtf8(text, static_cast<unsigned char>(c));
  }
  return text;
}

// Appends a cell's characters, a blank for an empty one; the columns it
// takes.
int appendCell(std::string& text, const VTermScreenCell& cell) {
  if (cell.chars[0] == 0) {
    text += ' ';
  }
  // A cell holds a base character and any combining ones after it, ended by a zero unless the
  // array is full. For an empty cell this loop adds nothing to the blank.
  for (std::size_t i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0;
       ++i) {
    appendUtf8(text, cell.chars[i]);
  }
  // At least 1, so that the callers' column loops move on. A double-width character gives 2, which
  // skips the column it also covers.
  return std::max(1, static_cast<int>(cell.width));
}

// The text of a row of the screen, up to a column.
std::string rowText(const VTermScreen* screen, VTermPos end) {
  // The end column itself is left out, and blanks are kept, since beforeCursor needs those at the
  // end of a prompt.
  std::string text;
  for (int column = 0; column < end.col;) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{end.row, column}, &cell);
    column += appendCell(text, cell);
  }
  return text;
}

// For a text of blanks alone, or an empty one, the search gives npos, and npos + 1 wraps to 0, so
// everything is erased.
std::string trimmed(std::string text) {
  return text.erase(text.find_last_not_of(' ') + 1);
}

// A row that scrolls off the top, kept for the transcript.
int pushLine(int columns, const VTermScreenCell* cells, void* user) {
  std::string text;
  for (int column = 0; column < columns;) {
    column += appendCell(text, cells[column]);
  }
  // `user` is the scrolledOff vector that start() registered with the callbacks. Rows are added in
  // the order they leave, oldest first, which transcript() and cursorRow() rely on.
  static_cast<std::vector<std::string>*>(user)->push_back(
      trimmed(std::move(text)));
  return 1;
}

// Both the bytes of typed keys and the answers to the program's queries arrive here, in toProgram.
// They wait there until type() or render() takes them out and sends them.
void collectOutput(const char* bytes, std::size_t size, void* user) {
  static_cast<std::string*>(user)->append(bytes, size);
}

// The entries go by position, and the one filled is the scrollback push. With no pop callback,
// rows that have scrolled off stay in the list even when the screen grows.
const VTermScreenCallbacks screenCallbacks = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, pushLine, nullptr};

// The named keys, as libvterm knows them.
bool namedKey(std::string_view name, VTermKey& key) {
  static const std::pair<std::string_view, VTermKey> keys[] = {
      {"Left", VTERM_KEY_LEFT},     {"Right", VTERM_KEY_RIGHT},
      {"Up", VTERM_KEY_UP},         {"Down", VTERM_KEY_DOWN},
      {"Home", VTERM_KEY_HOME},     {"End", VTERM_KEY_END},
      {"Delete", VTERM_KEY_DEL},    {"Backspace", VTERM_KEY_BACKSPACE},
      {"Tab", VTERM_KEY_TAB},       {"Enter", VTERM_KEY_ENTER},
      {"Escape", VTERM_KEY_ESCAPE},
  };
  for (const auto& [keyName, code] : keys) {
    if (keyName == name) {
      key = code;
      return true;
    }
  }
  return false;
}

// In the shell, between fork and exec or _exit: plain system calls only.
// The shell's ends: the terminal, its reports, the test's orders.
struct ShellEnds {
  int slave;
  int events;
  int commands;
};

// Plays the shell to one program: it starts it in a process group of its own, then waits for it to
// stop or end and reports each change on `events`. After a stop it waits for an order on
// `commands`. It leaves only through _exit, so no exit handlers or stream buffers copied from the
// test process run here.
[[noreturn]] void runShell(ShellEnds ends, char* const* argv,
                           char* const* environment) {
  const int slave = ends.slave;
  const int events = ends.events;
  const int commands = ends.commands;
  // Only a session leader without a controlling terminal can take one with TIOCSCTTY, so this
  // comes first.
  setsid();
  if (ioctl(slave, TIOCSCTTY, 0) != 0) {
    _exit(127);
  }
  // As a job-control shell: it may take the terminal back while in the
  // background.
  static_cast<void>(std::signal(SIGTTOU, SIG_IGN));
  const pid_t child = fork();
  if (child < 0) {
    _exit(127);
  }
  if (child == 0) {
    // Both sides of the fork set the group and hand it the terminal, as either may run first. The
    // child must not reach execve while still in the background, and the parent must not name a
    // group that does not exist yet.
    setpgid(0, 0);
    // This has to come before the signals are reset: the child is still in a background group, and
    // SIGTTOU with its default action would stop it here.
    tcsetpgrp(slave, getpid());
    // Every signal as a shell leaves it to the programs it starts, whatever
    // the test was started with: a test run in the background of a shell
    // without job control ignores SIGINT, and the test ignores SIGPIPE.
    for (int number = 1; number < NSIG; ++number) {
      // The calls for SIGKILL and SIGSTOP fail, as those cannot be changed, so the result is
      // dropped.
      static_cast<void>(std::signal(number, SIG_DFL));
    }
    sigset_t none;
    sigemptyset(&none);
    // A blocked signal stays blocked across execve, so the mask is emptied as well as the handlers
    // reset.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A test that ends the program by SIGQUIT leaves no core file behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // The copies made by dup2 do not carry the close-on-exec flag, so these three stay open in the
    // program while the original descriptors close.
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    execve(argv[0], argv, environment);
    // Reached only when execve fails. The shell has its started report on the way regardless, so
    // the test sees such a failure as an exit with status 127.
    _exit(127);
  }
  setpgid(child, child);
  tcsetpgrp(slave, child);
  const auto report = [events](Event kind, int value) {
    // Kind and value go out in one small write, which a pipe keeps in one piece, and readEvent
    // reads the same size back.
    const int message[2] = {static_cast<int>(kind), value};
    static_cast<void>(write(events, message, sizeof message));
  };
  report(Event::started, child);
  for (;;) {
    int status = 0;
    // WUNTRACED makes the call return for a stopped program too, not just for one that has ended.
    if (waitpid(child, &status, WUNTRACED) < 0) {
      if (errno == EINTR) {
        continue;
      }
      _exit(127);
    }
    if (WIFSTOPPED(status)) {
      // The shell takes the terminal back and writes its notice before it reports the stop, so a
      // test that hears of the stop can count on the notice being in the terminal.
      tcsetpgrp(slave, getpgrp());
      static_cast<void>(write(slave, stopNotice.data(), stopNotice.size()));
      report(Event::stopped, WSTOPSIG(status));
      char order = 0;
      // Blocks until resume() sends a byte. If the test closes its end instead, the read gives 0,
      // the program is killed, and the next waitpid reports that.
      if (read(commands, &order, 1) != 1) {
        kill(child, SIGKILL);
        continue;
      }
      static_cast<void>(write(slave, resumeNotice.data(), resumeNotice.size()));
      // The terminal goes back to the program's group before SIGCONT, so that it wakes in the
      // foreground and can read and set modes at once. The negative number sends the signal to the
      // whole group.
      tcsetpgrp(slave, child);
      kill(-child, SIGCONT);
    } else if (WIFEXITED(status)) {
      report(Event::exited, WEXITSTATUS(status));
      _exit(0);
    } else if (WIFSIGNALED(status)) {
      report(Event::killed, WTERMSIG(status));
      _exit(0);
    }
  }
}

// The shell's next report, or false if none comes by the deadline.
bool readEvent(int events, Clock::time_point deadline, Event& kind,
               int& value) {
  for (;;) {
    pollfd fd{events, POLLIN, 0};
    const int ready = poll(&fd, 1, millisecondsLeft(deadline));
    // A signal that interrupts the wait does not extend it, as the time left is worked out anew on
    // each turn.
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      return false;
    }
    int message[2];
    // A closed pipe also makes poll ready, but then the read gives 0 bytes, so a shell that is
    // gone counts as no report.
    if (read(events, message, sizeof message) !=
        static_cast<ssize_t>(sizeof message)) {
      return false;
    }
    kind = static_cast<Event>(message[0]);
    value = message[1];
    return true;
  }
}

// Keeps the screen up to date with `pumpScreen` until the shell reports on
// the program; false if it does not by the deadline.
template <typename Pump>
bool awaitEvent(int events, Clock::time_point deadline, Pump pumpScreen,
                Event& kind, int& value) {
  // The screen is pumped on every turn because a program whose output nobody reads blocks once the
  // terminal's buffer is full, and would not get to its end. The poll below does not wait, so the
  // pace is set by `pumpScreen`.
  while (Clock::now() < deadline) {
    pumpScreen();
    pollfd fd{events, POLLIN, 0};
    if (poll(&fd, 1, 0) > 0) {
      return readEvent(events, deadline, kind, value);
    }
  }
  return false;
}

// Lists each named flag that changed, with a sign for its new state: echo on before and off after
// gives " -echo".
std::string describeFlags(
    tcflag_t before, tcflag_t after,
    std::initializer_list<std::pair<tcflag_t, const char*>> names) {
  std::string text;
  tcflag_t named = 0;
  for (const auto& [flag, name] : names) {
    named |= flag;
    if ((before & flag) != (after & flag)) {
      text += std::string(" ") + ((after & flag) != 0 ? "+" : "-") + name;
    }
  }
  // Changes in bits without a name are still shown, as the two whole values in hexadecimal. With
  // an empty list of names every change is reported this way.
  if (((before ^ after) & ~named) != 0) {
    std::ostringstream other;
    other << std::hex << " other bits 0x" << before << " -> 0x" << after;
    text += other.str();
  }
  return text;
}

}  // namespace

PseudoTerminal::PseudoTerminal(Setup given) : setup(std::move(given)) {
  start();
}

void PseudoTerminal::start() {
  // A writable array, because mkdtemp puts the folder's real name in place of the X's.
  char folder[] = "/tmp/finance_tracker_home_XXXXXX";
  check(mkdtemp(folder) != nullptr, "mkdtemp");
  home = folder;
  for (const auto& [name, contents] : setup.homeFiles) {
    std::ofstream(std::filesystem::path(home) / name, std::ios::binary)
        << contents;
  }

  // Made before the fork: the child only calls the system.
  std::vector<std::string> command =
      setup.command.empty() ? harness::programCommand() : setup.command;
  // The program gets HOME and the variables of the setup, and nothing of the test's own
  // environment.
  std::vector<std::string> environment = {"HOME=" + home};
  for (const auto& [name, value] : setup.environment) {
    environment.push_back(name);
    environment.back().append("=").append(value);
  }
  // These pointers lead into the strings of `command` and `environment`, so neither vector may
  // change from here until the fork.
  std::vector<char*> argv = pointersTo(command);
  std::vector<char*> envp = pointersTo(environment);

  // O_NOCTTY keeps the terminal from becoming the test's own, and O_CLOEXEC keeps the descriptor
  // out of the program.
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  check(master >= 0, "posix_openpt");
  check(grantpt(master) == 0 && unlockpt(master) == 0, "unlockpt");
  // The test keeps this end open for its whole life. settings() and unread() ask through it, and
  // it keeps the master from reporting a hang-up when the program ends.
  slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  check(slave >= 0, "open the terminal");
  const winsize size{static_cast<unsigned short>(setup.rows),
                     static_cast<unsigned short>(setup.columns), 0, 0};
  check(ioctl(master, TIOCSWINSZ, &size) == 0, "TIOCSWINSZ");
  // Taken before the fork, so these are the modes from before the program could change any.
  check(tcgetattr(slave, &initial) == 0, "tcgetattr");
  int eventPipe[2];
  int commandPipe[2];
  check(pipe2(eventPipe, O_CLOEXEC) == 0, "pipe2");
  check(pipe2(commandPipe, O_CLOEXEC) == 0, "pipe2");

  vterm = vterm_new(setup.rows, setup.columns);
  vterm_set_utf8(vterm, 1);
  // libvterm keeps the addresses of toProgram and scrolledOff, so the object must stay where it is
  // until vterm_free.
  vterm_output_set_callback(vterm, collectOutput, &toProgram);
  vtermScreen = vterm_obtain_screen(vterm);
  vterm_screen_set_callbacks(vtermScreen, &screenCallbacks, &scrolledOff);
  vterm_screen_reset(vtermScreen, 1);

  shell = fork();
  check(shell >= 0, "fork");
  if (shell == 0) {
    // The shell must drop its copy of the order pipe's writing end, or it would not see the pipe
    // close when the test goes away. In the same way the test drops the writing end of the event
    // pipe below.
    close(master);
    close(eventPipe[0]);
    close(commandPipe[1]);
    runShell({slave, eventPipe[1], commandPipe[0]}, argv.data(), envp.data());
  }
  close(eventPipe[1]);
  close(commandPipe[0]);
  events = eventPipe[0];
  commands = commandPipe[1];
  Event kind = Event::started;
  int value = 0;
  if (!readEvent(events, Clock::now() + 10s, kind, value) ||
      kind != Event::started) {
    throw std::runtime_error("the shell did not start the program");
  }
  program = value;
}

PseudoTerminal::~PseudoTerminal() {
  // Once the end has been reported, the shell has already reaped the program and its number may
  // belong to another process, so no signal is sent.
  if (!ending.ended && program > 0) {
    kill(program, SIGKILL);
  }
  closeFd(commands);  // a shell waiting for an order ends the program
  if (shell > 0) {
    Event kind = Event::started;
    int value = 0;
    // Reads past any stop reports still in the pipe, until the program's end is reported, the pipe
    // closes or ten seconds pass without a report.
    while (readEvent(events, Clock::now() + 10s, kind, value) &&
           kind == Event::stopped) {
    }
    waitpid(shell, nullptr, 0);
  }
  closeFd(events);
  closeFd(slave);
  closeFd(master);
  vterm_free(vterm);
  // With an error code, a folder that cannot be removed does not make the destructor throw.
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

void PseudoTerminal::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // The terminal may take just part of the bytes. The loop drops what was taken and writes the
    // rest.
    const ssize_t n = write(master, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    check(n > 0, "write to the terminal");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PseudoTerminal::render(std::string_view bytes) {
  // The emulator is set to UTF-8, so output in ISO 8859-1 is converted first.
  const std::string text =
      setup.charset == Charset::latin1 ? fromLatin1(bytes) : std::string(bytes);
  vterm_input_write(vterm, text.data(), text.size());
  // Answers to the program's queries go back as a terminal sends them.
  if (!toProgram.empty()) {
    // The exchange empties toProgram before the bytes go out, so no answer is sent twice or mixed
    // with the next keys.
    send(std::exchange(toProgram, std::string()));
  }
}

void PseudoTerminal::pump(std::chrono::milliseconds timeout) {
  pollfd fd{master, POLLIN, 0};
  // The timeout is the longest wait for output to begin. One call reads at most one buffer, so
  // callers loop until they have what they need.
  if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) {
    return;
  }
  char buffer[4096];
  const ssize_t n = read(master, buffer, sizeof buffer);
  if (n > 0) {
    render(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

void PseudoTerminal::type(std::string_view keys) {
  // Keys are gathered here and sent together at the end, so the program can receive them as one
  // burst. {Pause} is what splits them.
  std::string bytes;
  while (!keys.empty()) {
    if (keys.front() == '{') {
      const std::size_t close = keys.find('}');
      if (close == std::string_view::npos) {
        throw std::invalid_argument("a key name without its closing brace");
      }
      // For "{Left}" the brace is at 5, so the name is the 4 characters from 1 on, and 6
      // characters are removed.
      const std::string_view name = keys.substr(1, close - 1);
      keys.remove_prefix(close + 1);
      VTermKey key = VTERM_KEY_NONE;
      if (namedKey(name, key)) {
        // Going through libvterm gives the key the bytes that fit the modes the program has set,
        // such as application cursor keys.
        vterm_keyboard_key(vterm, key, VTERM_MOD_NONE);
        bytes += std::exchange(toProgram, std::string());
      } else if (name == "Pause") {
        // What was typed before the pause must reach the program before the wait begins. The
        // screen is kept up to date meanwhile.
        send(std::exchange(bytes, std::string()));
        const Clock::time_point deadline = Clock::now() + pauseLength;
        while (Clock::now() < deadline) {
          pump(std::chrono::milliseconds(millisecondsLeft(deadline)));
        }
      } else if (name.size() == 6 && name.substr(0, 5) == "Ctrl-" &&
                 name[5] >= 'A' && name[5] <= 'Z') {
        // The control character, as xterm sends it: libvterm sends Ctrl-I,
        // Ctrl-J and Ctrl-M as CSI u sequences.
        bytes += static_cast<char>(name[5] - 'A' + 1);
      } else {
        throw std::invalid_argument("no key named " + std::string(name));
      }
    } else if (keys.front() == '\n') {
      keys.remove_prefix(1);
      vterm_keyboard_key(vterm, VTERM_KEY_ENTER, VTERM_MOD_NONE);
      bytes += std::exchange(toProgram, std::string());
    } else {
      // npos is the largest value, so the minimum is right when one of the two is absent, and when
      // both are, substr takes all that is left.
      const std::size_t stop = std::min(keys.find('{'), keys.find('\n'));
      const std::string_view text = keys.substr(0, stop);
      bytes +=
          setup.charset == Charset::latin1 ? toLatin1(text) : std::string(text);
      keys.remove_prefix(text.size());
    }
  }
  send(bytes);
}

testing::AssertionResult PseudoTerminal::waitFor(
    const std::string& what, const std::function<bool()>& done,
    std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // Tested before the time is, so a condition that already holds succeeds even with a timeout of
    // 0, and output from the last pump is still looked at.
    if (done()) {
      return testing::AssertionSuccess();
    }
    if (Clock::now() >= deadline) {
      break;
    }
    pump(std::chrono::milliseconds(millisecondsLeft(deadline)));
  }
  std::ostringstream screenText;
  const Position at = cursor();
  for (const std::string& line : screen()) {
    screenText << "  |" << line << "\n";
  }
  return testing::AssertionFailure()
         << "waited " << timeout.count() << " ms for " << what
         << "; the screen, cursor at row " << at.row << " column " << at.column
         << ":\n"
         << screenText.str();
}

// Succeeds when what stands before the cursor ends with `text`, which may span several rows.
// `belowRow` counts in rows of the whole session, so a prompt that was already there at that row
// or above is not taken for a new one.
testing::AssertionResult PseudoTerminal::waitForCursorAfter(
    std::string_view text, int belowRow, std::chrono::milliseconds timeout) {
  std::string what = "the cursor after \"" + std::string(text) + "\"";
  if (belowRow >= 0) {
    what += " below row " + std::to_string(belowRow) + " of the session";
  }
  const auto rowsAbove =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  const auto done = [&] {
    if (cursorRow() <= belowRow) {
      return false;
    }
    // The rows above the cursor's, as far back as `text` reaches.
    const std::vector<std::string> rows = transcript();
    const auto at = static_cast<std::size_t>(cursorRow());
    // The text has more line ends than there are rows above the cursor, so it cannot match yet.
    if (at < rowsAbove) {
      return false;
    }
    std::string before;
    for (std::size_t i = at - rowsAbove; i < at; ++i) {
      // transcript() drops blank rows at the end, so a row past its size is a blank one. Rows
      // above the cursor come without their trailing blanks, while the cursor's own row keeps
      // them.
      before += (i < rows.size() ? rows[i] : std::string()) + "\n";
    }
    before += beforeCursor();
    return before.size() >= text.size() &&
           before.compare(before.size() - text.size(), text.size(), text) == 0;
  };
  return waitFor(what, done, timeout);
}

std::string PseudoTerminal::row(int index) const {
  return trimmed(rowText(vtermScreen, VTermPos{index, setup.columns}));
}

std::vector<std::string> PseudoTerminal::screen() const {
  std::vector<std::string> rows;
  rows.reserve(static_cast<std::size_t>(setup.rows));
  for (int i = 0; i < setup.rows; ++i) {
    rows.push_back(row(i));
  }
  return rows;
}

std::vector<std::string> PseudoTerminal::transcript() const {
  std::vector<std::string> rows = scrolledOff;
  std::vector<std::string> visible = screen();
  rows.insert(rows.end(), std::make_move_iterator(visible.begin()),
              std::make_move_iterator(visible.end()));
  // Blank rows at the end go, whether visible or scrolled off, while those between other rows
  // stay.
  while (!rows.empty() && rows.back().empty()) {
    rows.pop_back();
  }
  return rows;
}

Position PseudoTerminal::cursor() const {
  VTermPos at{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm), &at);
  return {at.row, at.col};
}

// The row within the session, not the screen: with 3 rows scrolled off and the cursor on screen
// row 2, it is 5.
int PseudoTerminal::cursorRow() const {
  return static_cast<int>(scrolledOff.size()) + cursor().row;
}

std::string PseudoTerminal::beforeCursor() const {
  const Position at = cursor();
  return rowText(vtermScreen, VTermPos{at.row, at.column});
}

Ending PseudoTerminal::waitForEnd(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  Event kind = Event::started;
  int value = 0;
  // A stop report is read and passed over here, and the wait goes on to the deadline. If the end
  // is already known, no report is awaited, since it comes just once.
  while (!ending.ended &&
         awaitEvent(
             events, deadline, [this] { pump(10ms); }, kind, value)) {
    if (kind == Event::exited) {
      ending = {true, value, 0};
    } else if (kind == Event::killed) {
      ending = {true, -1, value};
    }
  }
  if (ending.ended) {
    // All it wrote is in the terminal by now.
    pollfd fd{master, POLLIN, 0};
    // Terminates because the test's own open slave end leaves the master ready only while there is
    // output to read.
    while (poll(&fd, 1, 0) > 0) {
      pump(0ms);
    }
  }
  return ending;
}

// Gives the number of the stopping signal, or 0 if the time ran out or the program ended instead.
int PseudoTerminal::waitForStop(std::chrono::milliseconds timeout) {
  Event kind = Event::started;
  int value = 0;
  if (!awaitEvent(
          events, Clock::now() + timeout, [this] { pump(10ms); }, kind,
          value)) {
    return 0;
  }
  if (kind == Event::stopped) {
    return value;
  }
  // The end has now been taken from the pipe, so it is kept for waitForEnd and for the destructor,
  // which must not signal a program that is gone.
  ending = {true, kind == Event::exited ? value : -1,
            kind == Event::killed ? value : 0};
  return 0;
}

// To be called after a stop has been seen. An order sent earlier stays in the pipe and would
// answer the next stop at once.
void PseudoTerminal::resume() {
  check(write(commands, &continueOrder, 1) == 1, "write to the shell");
}

void PseudoTerminal::resize(int rows, int columns) {
  setup.rows = rows;
  setup.columns = columns;
  // The emulator changes size first, so that what the program redraws on SIGWINCH meets a screen
  // of the new size.
  vterm_set_size(vterm, rows, columns);
  const winsize size{static_cast<unsigned short>(rows),
                     static_cast<unsigned short>(columns), 0, 0};
  check(ioctl(master, TIOCSWINSZ, &size) == 0, "TIOCSWINSZ");
}

termios PseudoTerminal::settings() const {
  termios modes{};
  check(tcgetattr(slave, &modes) == 0, "tcgetattr");
  return modes;
}

// The bytes typed but not yet taken by the program. In canonical mode Linux counts finished lines
// only.
int PseudoTerminal::unread() const {
  int count = 0;
  check(ioctl(slave, TIOCINQ, &count) == 0, "TIOCINQ");
  return count;
}

// The count covers everything the program has read since it started, from any file, so it is the
// difference between two calls that tells of input. It is -1 if the figure cannot be read.
long long PseudoTerminal::bytesRead() const {
  std::ifstream io("/proc/" + std::to_string(program) + "/io");
  std::string name;
  long long value = -1;
  while (io >> name >> value) {
    if (name == "rchar:") {
      return value;
    }
  }
  return -1;
}

void PseudoTerminal::signal(int number) const {
  check(kill(program, number) == 0, "kill");
}

std::vector<char*> pointersTo(std::vector<std::string>& words) {
  std::vector<char*> list;
  list.reserve(words.size() + 1);
  for (std::string& word : words) {
    list.push_back(word.data());
  }
  // execve finds the end of each list by this null pointer.
  list.push_back(nullptr);
  return list;
}

std::vector<std::string> rowsOf(std::string_view text) {
  std::vector<std::string> rows(1);
  std::size_t column = 0;
  for (const char c : text) {
    if (c == '\n') {
      rows.emplace_back();
      column = 0;
    } else if (c == '\t') {
      // Tab stops are 8 columns apart: from column 3 the next is 8, which adds 5 blanks, and from
      // column 8 it is 16.
      const std::size_t stop = (column / 8 + 1) * 8;
      rows.back().append(stop - column, ' ');
      column = stop;
    } else {
      rows.back() += c;
      // A column for each character, not for the bytes that go on with one.
      column += (static_cast<unsigned char>(c) & 0xc0U) == 0x80U ? 0 : 1;
    }
  }
  for (std::string& row : rows) {
    row = trimmed(std::move(row));
  }
  // A line end after the last text opens an empty row, which goes here just as transcript() drops
  // it, so that the two can be compared.
  while (!rows.empty() && rows.back().empty()) {
    rows.pop_back();
  }
  return rows;
}

testing::AssertionResult sameScreen(const std::vector<std::string>& expected,
                                    const std::vector<std::string>& actual) {
  if (expected == actual) {
    return testing::AssertionSuccess();
  }
  std::ostringstream message;
  message << "the screens differ (rows marked *)\n  expected, "
          << expected.size() << " rows:\n";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // A row that the other screen does not have counts as different, so the extra rows of the
    // longer one are marked too.
    const bool same = i < actual.size() && actual[i] == expected[i];
    message << (same ? "   |" : "  *|") << expected[i] << "\n";
  }
  message << "  actual, " << actual.size() << " rows:\n";
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const bool same = i < expected.size() && actual[i] == expected[i];
    message << (same ? "   |" : "  *|") << actual[i] << "\n";
  }
  return testing::AssertionFailure() << message.str();
}

testing::AssertionResult sameModes(const termios& before,
                                   const termios& after) {
  std::string differences;
  differences += describeFlags(before.c_lflag, after.c_lflag,
                               {{ECHO, "echo"},
                                {ICANON, "icanon"},
                                {ISIG, "isig"},
                                {IEXTEN, "iexten"},
                                {ECHOE, "echoe"},
                                {ECHOK, "echok"},
                                {ECHOCTL, "echoctl"},
                                {ECHOKE, "echoke"}});
  differences += describeFlags(before.c_iflag, after.c_iflag,
                               {{ICRNL, "icrnl"}, {IXON, "ixon"}});
  differences += describeFlags(before.c_oflag, after.c_oflag,
                               {{OPOST, "opost"}, {ONLCR, "onlcr"}});
  differences += describeFlags(before.c_cflag, after.c_cflag, {});
  // The control characters are compared as well, since a program may change the end-of-file key or
  // the read minimum without touching a flag.
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (before.c_cc[i] != after.c_cc[i]) {
      differences += " c_cc[" + std::to_string(i) + "] " +
                     std::to_string(before.c_cc[i]) + " -> " +
                     std::to_string(after.c_cc[i]);
    }
  }
  if (differences.empty()) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "the terminal's modes are not as they were:" << differences;
}

}  // namespace pty
