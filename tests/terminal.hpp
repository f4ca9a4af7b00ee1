// The program at a real terminal: started on a pseudo-terminal, its output
// rendered by a terminal emulator (libvterm), keys typed as a terminal
// sends them. The tests look at the screen as a person would, not at bytes.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace pty {

using namespace std::chrono_literals;

// How the terminal turns characters into bytes and back: UTF-8, or ISO
// 8859-1 for a session in such a locale.
enum class Charset { utf8, latin1 };

struct Setup {
  // The command that starts the program; empty: the test binary's (see
  // harness::programCommand).
  std::vector<std::string> command;
  // The program's whole environment, but HOME: each session gets an empty
  // folder of its own as HOME, so that nothing of the user's is read.
  std::map<std::string, std::string> environment;
  // Files to put in that folder first: name, contents.
  std::vector<std::pair<std::string, std::string>> homeFiles;
  int rows = 24;
  int columns = 80;
  Charset charset = Charset::utf8;
};

struct Position {
  int row = 0;
  int column = 0;
};

// How the program ended, as its shell saw it.
struct Ending {
  bool ended = false;  // false when it did not end in time
  int status = -1;     // exit status; -1 when a signal ended it
  int signal = 0;      // the signal that ended it, if one did
};

// The program run from a small job-control shell on a pseudo-terminal of
// its own, the shell's child in a process group of its own, in the
// foreground. A shell in between is what lets Ctrl-Z stop the program: in a
// process group without a parent in its session (one started by setsid
// alone) the system discards the signals that stop a job. As a shell does,
// it writes stopNotice when the program stops and resumeNotice before it
// continues it.
inline constexpr std::string_view stopNotice =
    "\n[1]+  Stopped                 finance_tracker\n";
inline constexpr std::string_view resumeNotice = "finance_tracker\n";

class PseudoTerminal {
 public:
  static constexpr std::chrono::milliseconds pauseLength = 500ms;

  explicit PseudoTerminal(Setup given);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  PseudoTerminal(PseudoTerminal&&) = delete;
  PseudoTerminal& operator=(PseudoTerminal&&) = delete;

  // Types `keys` in one write, as a fast typist or a paste would. Text is
  // typed as it is, a line end as the Enter key, and a key by its name in
  // braces, sent as the emulated terminal sends it in its current mode:
  // {Left} {Right} {Up} {Down} {Home} {End} {Delete} {Backspace} {Tab}
  // {Enter} {Escape}, and {Ctrl-A} to {Ctrl-Z}. At {Pause} the keys before
  // it are sent, and the rest follow in a write of their own after
  // pauseLength, what the program writes meanwhile rendered: a person's
  // pause between two keys, longer than a program waits for the rest of an
  // escape sequence.
  void type(std::string_view keys);

  // Renders what the program writes until `done` holds for the screen, or
  // `timeout` passes; the failure shows the screen and says what was awaited.
  testing::AssertionResult waitFor(const std::string& what,
                                   const std::function<bool()>& done,
                                   std::chrono::milliseconds timeout = 10s);
  // Until the text before the cursor ends with `text`, and when `belowRow`
  // is given, the cursor is below that row of the whole session (see
  // cursorRow). `text` may reach back over rows, each ended by a line end
  // and without blanks at its end.
  testing::AssertionResult waitForCursorAfter(
      std::string_view text, int belowRow = -1,
      std::chrono::milliseconds timeout = 10s);

  // The visible rows, blanks at their ends trimmed.
  std::vector<std::string> screen() const;
  // Every row of the session: those scrolled off the top, then the visible
  // ones, without the empty rows at the bottom.
  std::vector<std::string> transcript() const;
  // The cursor on the visible screen, and its row in the transcript.
  Position cursor() const;
  int cursorRow() const;
  // The text of the cursor's row before the cursor.
  std::string beforeCursor() const;

  // Waits for the program to end and renders all it wrote.
  Ending waitForEnd(std::chrono::milliseconds timeout = 10s);
  // Waits for the program to stop, as the shell sees it; the stop signal,
  // or 0 if it did not stop in time. The shell then has the terminal.
  int waitForStop(std::chrono::milliseconds timeout = 10s);
  // As a shell's fg: gives the terminal back to the program and continues it.
  void resume();

  // A new window size: the terminal and the emulator both, and the
  // program gets SIGWINCH from the system.
  void resize(int rows, int columns);

  // The terminal's settings now, read on a descriptor the test keeps open,
  // and as they were before the program started: a new terminal's.
  termios settings() const;
  const termios& initialSettings() const { return initial; }
  // The keys typed that the program has not read yet: bytes in the
  // terminal's input queue (in canonical mode, whole lines only).
  int unread() const;
  // The bytes that the program has read so far, from the terminal and
  // anything else (the system's count); -1 when it cannot be told.
  long long bytesRead() const;
  // Sends the program `number`, as kill does.
  void signal(int number) const;

 private:
  void start();
  void pump(std::chrono::milliseconds timeout);
  void render(std::string_view bytes);
  void send(std::string_view bytes);
  std::string row(int index) const;

  Setup setup;
  std::string home;
  int master = -1;
  int slave = -1;
  int events = -1;    // the shell's reports on the program
  int commands = -1;  // the test's orders to the shell
  int shell = -1;
  int program = -1;
  Ending ending;
  termios initial{};
  VTerm* vterm = nullptr;
  VTermScreen* vtermScreen = nullptr;
  std::vector<std::string> scrolledOff;
  std::string toProgram;  // keys and answers to queries, from the emulator
};

// Rows of a screen written as text: split at line ends, tabs taken to the
// next of the stops every 8 columns, blanks at the ends trimmed, the empty
// rows at the bottom left out; as transcript() gives them.
std::vector<std::string> rowsOf(std::string_view text);

// The words as exec takes them: pointers into them, then a null pointer;
// valid while the words are.
std::vector<char*> pointersTo(std::vector<std::string>& words);

// Success when the rows are equal; otherwise both screens shown whole.
testing::AssertionResult sameScreen(const std::vector<std::string>& expected,
                                    const std::vector<std::string>& actual);

// Whether modes that a person at the shell relies on are as they were:
// echo, canonical mode, signals, and the translations of line ends.
testing::AssertionResult sameModes(const termios& before, const termios& after);

}  // namespace pty
