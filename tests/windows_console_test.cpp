// The Windows build at a Windows console, as a person there sees it, under
// Wine. A console program that Wine starts on a Unix terminal gets a console
// of Wine's, drawn on that terminal: here a pseudo-terminal whose screen
// libvterm renders, as in the tests at a terminal. Text, Enter, Tab and the
// arrows are typed at the terminal. Ctrl-C typed there comes as a signal,
// since the terminal's own signals stay on; Ctrl-C as a key, and Ctrl-Z,
// which the terminal would take as a stop, are written into the console as
// key events by write_keys.exe. The program runs under run_in_console.exe,
// as under a command shell, which reports its exit code and the console's
// modes from before it started and after it ended, which must be the same.
//
// The sessions: Ctrl-C taking back an entry or a line, its warning and the
// second that ends the run, each Ctrl-C once as a key and once as a signal;
// Tab (completion, its list in columns by the console's width, what a
// description had last time), control keys that cut the line or are
// dropped, Ctrl-Z then Enter, Ctrl-D, and the lines typed ahead of a
// refusal or of Ctrl-C dropped and counted. Then Ctrl-C as a signal right
// after a paste, twenty times, each a little later, so that it meets the
// reads and the moments between them; today's date; and text stored and
// listed in UTF-8 (an emoji checked by its bytes only).
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "screens.hpp"
#include "terminal.hpp"
#include "terminal_session.hpp"

namespace {

using namespace std::chrono_literals;
using namespace screens;
using pty::add;
using pty::join;
using pty::listAndExit;
using pty::PseudoTerminal;
using pty::Step;
using pty::Zone;
using Clock = std::chrono::steady_clock;

// How a Windows program ended by Ctrl-C ends (STATUS_CONTROL_C_EXIT), and
// what a Unix parent sees of it: the low byte.
const std::string controlCExit = "0xc000013a";
constexpr int controlCStatus = 0x3a;

// Wine's loader with its settings, as the program's command starts with
// them (the .exe comes last), its first word found on PATH: it is started
// with an environment of its own.
std::vector<std::string> wineLauncher() {
  std::vector<std::string> launcher = harness::programCommand();
  launcher.pop_back();
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; launcher[0].find('/') == std::string::npos &&
                           std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + launcher[0];
    if (access(candidate.c_str(), X_OK) == 0) {
      launcher[0] = candidate;
    }
  }
  return launcher;
}

// A path of this machine as a program under Wine names it: Wine's drive Z:
// is the root.
std::string windowsPath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

// A Windows tool of the tests, from the folder beside the test binary.
std::string tool(const std::string& name) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() /
          "console" / name)
      .string();
}

Step events(std::string words, std::string until) {
  return {std::move(words), std::move(until), true};
}

// The two ways in of a Ctrl-C: the key as the console reads it, or the
// signal of the terminal in front of Wine's console.
enum class Way { key, signal };

Step ctrlC(Way way, std::string until) {
  return way == Way::key ? events("^C", std::move(until))
                         : Step{"{Ctrl-C}", std::move(until)};
}

// Runs a command beside the session, with no input and its output
// collected, to its end; success when it exits with status 0.
testing::AssertionResult runBeside(std::vector<std::string> command,
                                   std::vector<std::string> environment) {
  std::vector<char*> argv = pty::pointersTo(command);
  std::vector<char*> envp = pty::pointersTo(environment);
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    return testing::AssertionFailure() << "pipe2: " << std::strerror(errno);
  }
  const pid_t pid = fork();
  if (pid < 0) {
    return testing::AssertionFailure() << "fork: " << std::strerror(errno);
  }
  if (pid == 0) {
    const int none = open("/dev/null", O_RDONLY);
    dup2(none, STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(output[1]);
  std::string said;
  const Clock::time_point deadline = Clock::now() + 60s;
  for (;;) {
    pollfd ready{output[0], POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    if (poll(&ready, 1, static_cast<int>(std::max<long>(0, left.count()))) <=
        0) {
      kill(pid, SIGKILL);
      said += "(no end in 60 s)";
      break;
    }
    char buffer[1024];
    const ssize_t n = read(output[0], buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    said.append(buffer, static_cast<std::size_t>(n));
  }
  close(output[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const std::string& word : command) {
      line += " " + word;
    }
    return testing::AssertionFailure()
           << "the command" << line << " did not succeed: " << said;
  }
  return testing::AssertionSuccess();
}

// Where a session starts: the console's size, and files for standard
// input or output in place of the console.
struct Start {
  int columns = 80;
  int rows = 24;
  std::string input;          // the contents of a file for standard input
  bool outputToFile = false;  // standard output to a file
  std::string zone;           // TZ, if given
};

// The program in a console of Wine's at a pseudo-terminal, run by
// run_in_console.exe, with a folder of the session's own for its report
// and files.
class Console {
 public:
  explicit Console(const Start& start)
      : folder(makeFolder()), tty(setupFor(start, folder)) {}
  ~Console() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  Console(Console&&) = delete;
  Console& operator=(Console&&) = delete;

  // Writes key events into the console, by write_keys.exe's words.
  testing::AssertionResult press(const std::string& words) {
    const std::string pid = programId();
    if (pid.empty()) {
      return testing::AssertionFailure()
             << "run_in_console reported no process id";
    }
    std::vector<std::string> command = wineLauncher();
    command.push_back(tool("write_keys.exe"));
    command.push_back(pid);
    std::istringstream split(words);
    command.insert(command.end(), std::istream_iterator<std::string>(split),
                   std::istream_iterator<std::string>());
    return runBeside(command, environment(folder));
  }

  // Types each step's keys once the program waits for them.
  testing::AssertionResult play(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      const int row = tty.cursorRow();
      if (step.asEvents) {
        testing::AssertionResult pressed = press(step.keys);
        if (!pressed) {
          return pressed;
        }
      } else {
        tty.type(step.keys);
      }
      if (step.until.empty()) {
        break;
      }
      const std::string& keys = step.keys;
      const bool lineEnds =
          step.asEvents ? keys.size() >= 5 &&
                              keys.compare(keys.size() - 5, 5, "enter") == 0
                        : keys.back() == '\n';
      testing::AssertionResult waited =
          waitForPrompt(step.until, lineEnds ? row : -1);
      if (!waited) {
        return waited << "after the keys " << keys;
      }
    }
    return testing::AssertionSuccess();
  }

  // Until the program waits with the cursor after `until`, below `belowRow`
  // if that is given, and Wine's console has the terminal in its own mode.
  testing::AssertionResult waitForPrompt(
      const std::string& until, int belowRow = -1,
      std::chrono::milliseconds timeout = 10s) {
    testing::AssertionResult waited =
        tty.waitForCursorAfter(until, belowRow, timeout);
    return waited ? waitForConsole() : waited;
  }

  // The end of a session: the program ended with `status` as the shell
  // saw it (and the matching exit code for Windows), the whole session is
  // on the screen as `shown`, the cursor waits below its last line, and
  // the console's modes and the terminal's are as they were before it.
  testing::AssertionResult endsShowing(const std::string& shown,
                                       int status = 0) {
    const pty::Ending ending = tty.waitForEnd(30s);
    const std::vector<std::string> rows = tty.transcript();
    testing::AssertionResult same = pty::sameScreen(pty::rowsOf(shown), rows);
    if (!ending.ended || ending.status != status) {
      return testing::AssertionFailure()
             << "the program did not end with status " << status << ": ended "
             << ending.ended << ", status " << ending.status << ", signal "
             << ending.signal << "; "
             << (same ? "the screen is as expected" : same.message());
    }
    if (!same) {
      return same;
    }
    if (tty.cursorRow() != static_cast<int>(rows.size()) ||
        tty.cursor().column != 0) {
      return testing::AssertionFailure()
             << "the cursor is at row " << tty.cursorRow() << " column "
             << tty.cursor().column << ", not at the start of row "
             << rows.size() << ", below the last line";
    }
    return endedSo(status);
  }

  // The end of a long session: as endsShowing, with only its last rows
  // given.
  testing::AssertionResult endsWith(const std::string& last) {
    const pty::Ending ending = tty.waitForEnd(30s);
    if (!ending.ended || ending.status != 0) {
      return testing::AssertionFailure()
             << "the program did not end with status 0: ended " << ending.ended
             << ", status " << ending.status;
    }
    const std::vector<std::string> rows = tty.transcript();
    const std::vector<std::string> expected = pty::rowsOf(last);
    const auto shown =
        static_cast<long>(std::min(rows.size(), expected.size()));
    testing::AssertionResult same = pty::sameScreen(
        expected, std::vector<std::string>(rows.end() - shown, rows.end()));
    return same ? endedSo(0) : same;
  }

  // What run_in_console reported of the end: the exit code that matches
  // `status`, and each console mode as it was before the program.
  testing::AssertionResult endedSo(int status) const {
    const std::string exit = reported("exit");
    const std::string expected =
        status == controlCStatus ? controlCExit : "0x" + hexOf(status);
    if (exit != expected) {
      return testing::AssertionFailure()
             << "the exit code is " << exit << ", not " << expected;
    }
    for (const char* handle : {"input", "output"}) {
      std::istringstream modes(reported(handle));
      std::string before;
      std::string after;
      modes >> before >> after;
      if (before.empty() || before != after) {
        return testing::AssertionFailure()
               << "the console's " << handle << " mode was " << before
               << " before the program and is " << after << " after it";
      }
    }
    return pty::sameModes(tty.initialSettings(), tty.settings());
  }

  // The bytes of the file that the program's standard output went to.
  std::string output() const { return contents(folder + "/output"); }

  PseudoTerminal& screen() { return tty; }

  // Until Wine's console has the terminal in its own mode, where it takes
  // each key as it comes; before that, the terminal would read the keys
  // as lines itself, with its own echo and line end. The console sets it a
  // while after the program's first words are on the screen.
  testing::AssertionResult waitForConsole() const {
    const Clock::time_point deadline = Clock::now() + 30s;
    while ((tty.settings().c_lflag & ICANON) != 0) {
      if (Clock::now() >= deadline) {
        return testing::AssertionFailure()
               << "the terminal is still in canonical mode after 30 s";
      }
      std::this_thread::sleep_for(20ms);
    }
    return testing::AssertionSuccess();
  }

 private:
  static std::string makeFolder() {
    char name[] = "/tmp/finance_tracker_console_XXXXXX";
    if (mkdtemp(name) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    return name;
  }

  // What Wine's programs get: a UTF-8 locale, without which Wine takes the
  // high bit off each byte the terminal sends; and, as for the Wine
  // server, no Mono or Gecko installers nor desktop menu entries.
  static std::vector<std::string> environment(const std::string& home) {
    return {"PATH=/usr/bin:/bin", "HOME=" + home, "LANG=C.UTF-8",
            "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d"};
  }

  static pty::Setup setupFor(const Start& start, const std::string& folder) {
    pty::Setup setup;
    setup.columns = start.columns;
    setup.rows = start.rows;
    for (const std::string& variable : environment(folder)) {
      const std::size_t equals = variable.find('=');
      setup.environment[variable.substr(0, equals)] =
          variable.substr(equals + 1);
    }
    setup.environment.erase("HOME");  // the terminal's own
    setup.environment["TERM"] = "xterm-256color";
    if (!start.zone.empty()) {
      setup.environment["TZ"] = start.zone;
    }
    setup.command = wineLauncher();
    setup.command.push_back(tool("run_in_console.exe"));
    setup.command.push_back(windowsPath(folder + "/report"));
    if (!start.input.empty()) {
      std::ofstream(folder + "/input", std::ios::binary) << start.input;
      setup.command.emplace_back("--input");
      setup.command.push_back(windowsPath(folder + "/input"));
    }
    if (start.outputToFile) {
      setup.command.emplace_back("--output");
      setup.command.push_back(windowsPath(folder + "/output"));
    }
    setup.command.push_back(windowsPath(harness::programCommand().back()));
    return setup;
  }

  static std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file),
            std::istreambuf_iterator<char>()};
  }

  static std::string hexOf(int value) {
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
  }

  // The report's line that starts with `key`, after the key and a blank;
  // empty when there is none.
  std::string reported(const std::string& key) const {
    std::istringstream lines(contents(folder + "/report"));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(key + " ", 0) == 0) {
        return line.substr(key.size() + 1);
      }
    }
    return {};
  }

  // The program's Windows process id, once run_in_console has reported it.
  std::string programId() const {
    const Clock::time_point deadline = Clock::now() + 20s;
    std::string pid = reported("pid");
    while (pid.empty() && Clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      pid = reported("pid");
    }
    return pid;
  }

  const std::string folder;
  PseudoTerminal tty;
};

struct Session {
  const char* name;
  std::vector<Step> steps;
  std::string screen;  // the whole session, as it stays on the screen
  int status = 0;      // as the shell sees it
  int columns = 80;    // the console's width
};

void PrintTo(const Session& session, std::ostream* out) {
  *out << session.name;
}

// Ctrl-C takes back the entry at any of its prompts: ^C goes after the
// whole line, whatever is right of the cursor, and the menu follows.
Session ctrlCInAField(const char* name, Way way) {
  return {name,
          join({{{"1\n", askDescription},
                 {"Rent", askDescription + "Rent"},
                 {"{Left}{Left}", askDescription + "Re"},
                 ctrlC(way, "Rent^C\n" + menu),
                 {"1 Rent\n", askDescription + "Rent\n" + askAmount},
                 {"-95", askAmount + "-95"},
                 ctrlC(way, "-95^C\n" + menu)},
                listAndExit}),
          menu + "1\n" + askDescription + "Rent^C\n" + menu + "1 Rent\n" +
              askDescription + "Rent\n" + askAmount + "-95^C\n" + menu + "2\n" +
              menu + "4\n" + exiting};
}

// With an entry stored: at the choice with text, Ctrl-C clears the line;
// on an empty line it warns, and a second Ctrl-C ends the run.
Session ctrlCTwiceAtTheChoice(const char* name, Way way) {
  return {name,
          join({add("Rent", "-950", "2026-12-01", "Expense"),
                {{"12", askChoice + "12"},
                 ctrlC(way, "12^C\n" + askChoice),
                 ctrlC(way, "^C\n" + pressAgain + askChoice),
                 ctrlC(way, "")}}),
          menu + added("Rent", "-950", "2026-12-01", "Expense") + "12^C\n" +
              askChoice + "^C\n" + pressAgain + askChoice + "^C\n",
          controlCStatus};
}

// With an entry stored: a first end of input or Ctrl-C warns, naming its
// key, and a second of either, in any mix, ends the run, though keys were
// typed and erased between; Exiting... after the end of input stands on a
// row of its own.
Session pressedAgain(const char* name, Step first, const std::string& warned,
                     Step second, const std::string& end, int status) {
  return {name,
          join({add("Rent", "-950", "2026-12-01", "Expense"),
                {std::move(first),
                 {"a", askChoice + "a"},
                 {"{Backspace}", askChoice},
                 std::move(second)}}),
          menu + added("Rent", "-950", "2026-12-01", "Expense") + warned +
              askChoice + end,
          status};
}

// A description that does not fit on the row of its prompt.
const std::string longText =
    "Monthly rent for the flat on Main Street, paid by standing order";

// The rows that `text` takes in a console 80 columns wide, each ended.
std::string wrapped(const std::string& text) {
  std::string rows;
  for (std::size_t at = 0; at < text.size(); at += 80) {
    rows += text.substr(at, 80) + "\n";
  }
  return rows;
}

// What of `text` is on its last row in a console 80 columns wide.
std::string wrappedTail(const std::string& text) {
  return text.substr(text.size() / 80 * 80);
}

// The lines of two entries, pasted at once; the first amount is refused.
const std::string pastedEntries =
    "1\nCoffee\n12,50\n2026-01-02\nExpense\n1\nTea\n3\n2026-01-03\nExpense\n";

// After a refusal or Ctrl-C, the line that says what it dropped.
std::string droppedLines(int lines) {
  return lines == 1 ? "(1 line typed ahead was dropped.)\n"
                    : "(" + std::to_string(lines) +
                          " lines typed ahead were dropped.)\n";
}

// A line not stored for the control character in it.
const std::string controlNotice =
    "(The line held a control character and was not stored; type it "
    "again.)\n";

// With entries stored, after Ctrl-Z then Enter on an empty line.
const std::string pressCtrlZAgain =
    "(Press Ctrl-Z then Enter again to exit; the transactions are not "
    "saved.)\n";

std::vector<Session> sessions() {
  return {
      // A refused line drops the lines typed ahead of it, so that none
      // lands in the wrong field; the retyped amount is read, not the next
      // pasted line.
      {"a_refused_amount_drops_the_lines_pasted_after_it",
       join({{{pastedEntries, invalidAmount + droppedLines(7) + askAmount},
              {"12.50\n", askDate},
              {"2026-01-02\n", askType},
              {"Expense\n", askChoice}},
             listAndExit}),
       menu + "1\n" + askDescription + "Coffee\n" + askAmount + "12,50\n" +
           invalidAmount + droppedLines(7) + askAmount + "12.50\n" + askDate +
           "2026-01-02\n" + askType + "Expense\n" + menu +
           listedAndExit(listed("Coffee", "12.5", "2026-01-02", "Expense"))},
      // At the choice too; a line with no Enter is dropped uncounted, and an
      // out-of-range choice keeps the rest of its line.
      {"a_refused_choice_drops_what_was_typed_ahead",
       join({add("Rent", "-950", "2026-12-01", "Expense"),
             {{"abc\n1\nTea\n", invalidChoice + droppedLines(2) + menu},
              {"x\n1\nTe", invalidChoice + droppedLines(1) + menu},
              {"7\n3", invalidChoice + menu},
              {"2 5 3\n", listed("Rent", "-950", "2026-12-01", "Expense") +
                              menu + "5\n" + invalidChoice + menu + "3\n" +
                              "Total Balance: -950\n" + menu},
              {"4\n", ""}}}),
       menu + added("Rent", "-950", "2026-12-01", "Expense") + "abc\n" +
           invalidChoice + droppedLines(2) + menu + "x\n" + invalidChoice +
           droppedLines(1) + menu + "7\n" + invalidChoice + menu + "2 5 3\n" +
           listed("Rent", "-950", "2026-12-01", "Expense") + menu + "5\n" +
           invalidChoice + menu + "3\n" + "Total Balance: -950\n" + menu +
           "4\n" + exiting},
      // Ctrl-C drops the keys typed ahead of it as well.
      {"ctrl_c_drops_the_lines_typed_ahead",
       join({{{"1\n", askDescription},
              events("text:Rent ^C text:x enter text:y enter text:z",
                     "Rent^C\n" + droppedLines(2) + menu)},
             listAndExit}),
       menu + "1\n" + askDescription + "Rent^C\n" + droppedLines(2) + menu +
           "2\n" + menu + "4\n" + exiting},
      // With entries stored, the end of input typed warns, naming its key,
      // and the same prompt comes again, the entry going on; right after
      // the warning it ends the run, but not after a line given.
      {"end_of_input_with_entries_stored_warns_and_the_entry_goes_on",
       join({add("Rent", "-950", "2026-12-01", "Expense"),
             {{"1\n", askDescription},
              {"{Ctrl-D}", "\n" + pressCtrlDAgain + askDescription},
              {"Tea\n", askAmount},
              events("^Z enter", "^Z\n" + pressCtrlZAgain + askAmount),
              {"3\n", askDate},
              {"d\n", askType},
              {"t\n", askChoice},
              {"{Ctrl-D}", "\n" + pressCtrlDAgain + askChoice},
              {"\n", askChoice},
              {"{Ctrl-D}", "\n" + pressCtrlDAgain + askChoice},
              {"{Ctrl-D}", ""}}}),
       menu + added("Rent", "-950", "2026-12-01", "Expense") + "1\n" +
           askDescription + "\n" + pressCtrlDAgain + askDescription + "Tea\n" +
           askAmount + "^Z\n" + pressCtrlZAgain + askAmount + "3\n" + askDate +
           "d\n" + askType + "t\n" + menu + "\n" + pressCtrlDAgain + askChoice +
           "\n" + askChoice + "\n" + pressCtrlDAgain + askChoice + "\n" +
           exiting},
      {"a_second_ctrl_z_enter_right_after_its_warning_ends_the_run",
       join({add("Rent", "-950", "2026-12-01", "Expense"),
             {events("^Z enter", "^Z\n" + pressCtrlZAgain + askChoice),
              events("^Z enter", "")}}),
       menu + added("Rent", "-950", "2026-12-01", "Expense") + "^Z\n" +
           pressCtrlZAgain + askChoice + "^Z\n" + exiting},
      {"exit_by_the_menu", {{"4\n", ""}}, menu + "4\n" + exiting},
      pressedAgain("ctrl_d_typed_and_erased_then_ctrl_d_ends_the_run",
                   {"{Ctrl-D}", "\n" + pressCtrlDAgain + askChoice},
                   "\n" + pressCtrlDAgain, {"{Ctrl-D}", ""}, "\n" + exiting, 0),
      pressedAgain("ctrl_c_typed_and_erased_then_ctrl_c_ends_the_run",
                   ctrlC(Way::signal, "^C\n" + pressAgain + askChoice),
                   "^C\n" + pressAgain, ctrlC(Way::key, ""), "^C\n",
                   controlCStatus),
      pressedAgain("ctrl_d_then_ctrl_c_ends_the_run",
                   {"{Ctrl-D}", "\n" + pressCtrlDAgain + askChoice},
                   "\n" + pressCtrlDAgain, ctrlC(Way::signal, ""), "^C\n",
                   controlCStatus),
      pressedAgain("ctrl_z_enter_then_ctrl_d_ends_the_run",
                   events("^Z enter", "^Z\n" + pressCtrlZAgain + askChoice),
                   "^Z\n" + pressCtrlZAgain, {"{Ctrl-D}", ""}, "\n" + exiting,
                   0),
      // A blank after the choice or the amount ends its line as the line
      // end does: the next prompt waits for a line of its own.
      {"a_blank_after_a_number_leaves_the_next_field_to_its_own_line",
       join({{{"1 \n", askDescription},
              {"Rent\n", askAmount},
              {"-12.5 \n", askDate},
              {"2026-12-01\n", askType},
              {"Expense\n", askChoice}},
             listAndExit}),
       menu + "1\n" + askDescription + "Rent\n" + askAmount + "-12.5\n" +
           askDate + "2026-12-01\n" + askType + "Expense\n" + menu +
           listedAndExit(listed("Rent", "-12.5", "2026-12-01", "Expense"))},
      // A control character that reaches the line, with no key that quotes
      // it, keeps the line from being stored: the field is asked again.
      {"a_line_holding_a_control_character_is_asked_again",
       join({{{"1\n", askDescription},
              events("text:Re code:7f text:nt enter",
                     controlNotice + askDescription),
              {"Rent\n", askAmount},
              {"5\n", askDate},
              {"d\n", askType},
              {"t\n", askChoice}},
             listAndExit}),
       // Wine's console writes the character as it is, which the terminal
       // shows as nothing.
       menu + "1\n" + askDescription + "Rent\n" + controlNotice +
           askDescription + "Rent\n" + askAmount + "5\n" + askDate + "d\n" +
           askType + "t\n" + menu +
           listedAndExit(listed("Rent", "5", "d", "t"))},
      ctrlCInAField("ctrl_c_key_in_a_field_takes_back_the_entry", Way::key),
      ctrlCInAField("ctrl_c_signal_in_a_field_takes_back_the_entry",
                    Way::signal),
      ctrlCTwiceAtTheChoice("ctrl_c_key_twice_at_the_choice_ends_the_run",
                            Way::key),
      ctrlCTwiceAtTheChoice("ctrl_c_signal_twice_at_the_choice_ends_the_run",
                            Way::signal),
      {"ctrl_c_key_with_nothing_stored_ends_the_run",
       {ctrlC(Way::key, "")},
       menu + "^C\n",
       controlCStatus},
      {"ctrl_c_signal_with_nothing_stored_ends_the_run",
       {ctrlC(Way::signal, "")},
       menu + "^C\n",
       controlCStatus},
      // Control keys are never stored nor shown in the line: Ctrl-W, Ctrl-U
      // and Ctrl-K cut as at a terminal, Ctrl-A, Ctrl-B and Ctrl-E are
      // dropped.
      {"control_keys_cut_or_are_dropped",
       join({{{"1\n", askDescription},
              {"Rent old{Ctrl-W}", askDescription + "Rent "},
              {"{Backspace}{Ctrl-A}{Ctrl-B}{Ctrl-E}", askDescription + "Rent"},
              {"\n", askAmount},
              {"99{Ctrl-U}", askAmount},
              {"-950\n", askDate},
              {"2026-12-01 x{Left}{Left}{Ctrl-K}", askDate + "2026-12-01"},
              {"\n", askType},
              {"Expense\n", askChoice}},
             listAndExit}),
       menu + added("Rent", "-950", "2026-12-01", "Expense") +
           listedAndExit(listed("Rent", "-950", "2026-12-01", "Expense"))},
      // Tab completes case-blind and lists the matches at a second Tab. On
      // an empty amount or type line it gives what the latest entry of the
      // same description had, the amount as it was typed, ASCII case and
      // the blanks at the ends aside.
      {"tab_completes_lists_and_recalls",
       join({add("Rent", "-950.00", "2026-12-01", "Expense"),
             add("Refund", "5", "2026-12-02", "inc{Tab}"),
             {{"1\n", askDescription},
              {"re{Tab}", askDescription + "Re"},
              {"{Tab}", "Re\nRefund  Rent\n" + askDescription + "Re"},
              {"n{Tab}", askDescription + "Rent"},
              {"\n", askAmount},
              {"{Tab}", askAmount + "-950.00"},
              {"\n", askDate},
              {"2026-12-03\n", askType},
              {"Bills\n", askChoice},
              {"1\n", askDescription},
              {" RENT\n", askAmount},
              {"{Tab}", askAmount + "-950.00"},
              {"\n", askDate},
              {"2026-12-04\n", askType},
              {"{Tab}", askType + "Bills"},
              {"\n", askChoice}},
             listAndExit}),
       menu + added("Rent", "-950.00", "2026-12-01", "Expense") +
           added("Refund", "5", "2026-12-02", "Income") + "1\n" +
           askDescription + "Re\nRefund  Rent\n" + askDescription + "Rent\n" +
           askAmount + "-950.00\n" + askDate + "2026-12-03\n" + askType +
           "Bills\n" + menu + added(" RENT", "-950.00", "2026-12-04", "Bills") +
           listedAndExit(listed("Rent", "-950", "2026-12-01", "Expense") +
                         listed("Refund", "5", "2026-12-02", "Income") +
                         listed("Rent", "-950", "2026-12-03", "Bills") +
                         listed(" RENT", "-950", "2026-12-04", "Bills"))},
      // A number run into other text is refused, the rest of its line
      // dropped; a blank after it still parts it from the next field's text.
      {"number_run_into_text_is_refused",
       join({{{"1abc\n", invalidChoice + menu},
              {"1\n", askDescription},
              {"Bus\n", askAmount},
              {"1,5\n", invalidAmount + askAmount},
              {"5\u20ac\n", invalidAmount + askAmount},
              {"12.50 extra\n", askDate + "extra\n" + askType},
              {"Expense\n", askChoice}},
             listAndExit}),
       menu + "1abc\n" + invalidChoice + menu + "1\n" + askDescription +
           "Bus\n" + askAmount + "1,5\n" + invalidAmount + askAmount +
           "5\u20ac\n" + invalidAmount + askAmount + "12.50 extra\n" + askDate +
           "extra\n" + askType + "Expense\n" + menu +
           listedAndExit(listed("Bus", "12.5", "extra", "Expense"))},
      // Five matches 8 wide, in columns of 10: four would fill the 40
      // columns exactly, so three are taken, down first.
      {"tab_lists_in_columns_by_the_consoles_width",
       join({add("Coffee 1", "1", "d", "t"),
             add("Coffee 2", "2", "d", "t"),
             add("Coffee 3", "3", "d", "t"),
             add("Coffee 4", "4", "d", "t"),
             add("Coffee 5", "5", "d", "t"),
             {{"1\n", askDescription},
              {"co{Tab}", askDescription + "Coffee "},
              {"{Tab}", "Coffee 2  Coffee 4\n" + askDescription + "Coffee "},
              {"5\n", askAmount},
              {"6\n", askDate},
              {"d\n", askType},
              {"t\n", askChoice},
              {"4\n", ""}}}),
       menu + added("Coffee 1", "1", "d", "t") +
           added("Coffee 2", "2", "d", "t") + added("Coffee 3", "3", "d", "t") +
           added("Coffee 4", "4", "d", "t") + added("Coffee 5", "5", "d", "t") +
           "1\n" + askDescription + "Coffee\n" +
           "Coffee 1  Coffee 3  Coffee 5\n" + "Coffee 2  Coffee 4\n" +
           askDescription + "Coffee 5\n" + askAmount + "6\n" + askDate + "d\n" +
           askType + "t\n" + menu + "4\n" + exiting,
       0, 40},
      // Typed text is listed as typed.
      // Typed text is listed as typed, and Tab completes to it.
      {"accents_and_the_euro_sign_are_listed_as_typed",
       join({add("Café Müller €", "5", "2026-12-01", "Küche"),
             {{"1\n", askDescription},
              {"caf{Tab}", askDescription + "Café Müller €"},
              {"\n", askAmount},
              {"{Tab}", askAmount + "5"},
              {"\n", askDate},
              {"2026-12-02\n", askType},
              {"k{Tab}", askType + "Küche"},
              {"\n", askChoice}},
             listAndExit}),
       menu + added("Café Müller €", "5", "2026-12-01", "Küche") +
           added("Café Müller €", "5", "2026-12-02", "Küche") +
           listedAndExit(listed("Café Müller €", "5", "2026-12-01", "Küche") +
                         listed("Café Müller €", "5", "2026-12-02", "Küche"))},
      // A line longer than the row: Tab's completion and Ctrl-C's ^C are
      // drawn over both rows it takes.
      {"a_line_that_wraps_is_drawn_whole",
       join({add(longText, "1", "d", "t"),
             {{"1\n", askDescription},
              {"mon{Tab}", wrappedTail(askDescription + longText)},
              ctrlC(Way::key, wrappedTail(askDescription + longText + "^C") +
                                  "\n" + menu),
              {"4\n", ""}}}),
       menu + "1\n" + wrapped(askDescription + longText) + askAmount + "1\n" +
           askDate + "d\n" + askType + "t\n" + menu + "1\n" +
           wrapped(askDescription + longText + "^C") + menu + "4\n" + exiting},
      // Ctrl-Z then Enter at the start of a line ends the input, at the
      // choice and mid-entry; so does Ctrl-D on an empty line.
      {"ctrl_z_enter_at_the_choice_ends_the_session",
       {events("^Z enter", "")},
       menu + "^Z\n" + exiting},
      {"ctrl_z_enter_mid_entry_ends_the_session",
       {{"1\n", askDescription}, {"Rent\n", askAmount}, events("^Z enter", "")},
       menu + "1\n" + askDescription + "Rent\n" + askAmount + "^Z\n" + exiting},
      {"ctrl_d_on_an_empty_line_ends_the_session",
       {{"1\n", askDescription}, {"Rent\n", askAmount}, {"{Ctrl-D}", ""}},
       menu + "1\n" + askDescription + "Rent\n" + askAmount + "\n" + exiting},
  };
}

class WineConsole : public testing::TestWithParam<Session> {};

TEST_P(WineConsole, ScreenExitAndConsoleModesAreAsExpected) {
  const Session& session = GetParam();
  Start start;
  start.columns = session.columns;
  Console console(start);
  ASSERT_TRUE(console.waitForPrompt(askChoice, -1, 30s));
  ASSERT_TRUE(console.play(session.steps));
  EXPECT_TRUE(console.endsShowing(session.screen, session.status));
}

INSTANTIATE_TEST_SUITE_P(Sessions, WineConsole, testing::ValuesIn(sessions()),
                         [](const auto& test) { return test.param.name; });

// One round of Ctrl-C amid a paste: the first lines of an entry pasted,
// then Ctrl-C as the terminal sends it, a signal, `delay` after Wine's
// console has the paste (before that, the terminal's own flush at the
// signal would drop the paste before the program saw a key). The run must
// go on to the choice again, ^C shown, and Enter gives its prompt again.
testing::AssertionResult ctrlCAmidAPaste(Console& console,
                                         std::chrono::microseconds delay) {
  PseudoTerminal& tty = console.screen();
  const int row = tty.cursorRow();
  tty.type("1\nTea\n5\n");
  while (tty.unread() > 0) {
    std::this_thread::sleep_for(1ms);
  }
  std::this_thread::sleep_for(delay);
  tty.type("{Ctrl-C}");
  testing::AssertionResult waited = console.waitForPrompt(askChoice, row);
  if (!waited) {
    return waited;
  }
  const std::vector<std::string> rows = tty.transcript();
  const auto endsWithCtrlC = [](const std::string& shown) {
    return shown.size() >= 2 && shown.compare(shown.size() - 2, 2, "^C") == 0;
  };
  if (std::none_of(rows.begin() + row, rows.end(), endsWithCtrlC)) {
    return testing::AssertionFailure() << "the choice came again with no ^C";
  }
  return console.play({{"\n", askChoice}});
}

// Ctrl-C right after a paste, twenty times, each a little later than the
// last, so that the rounds meet each of the paste's reads and the moments
// between them, within the few milliseconds that the program takes to read
// it: every time the entry is taken back with what was pasted after it, or
// the paste goes before its first line is read and the choice warns. The
// run goes on, and only the entry stored first is listed.
TEST(WineConsoleCtrlC, AmidAPasteItTakesBackTheEntryEveryTime) {
  Console console(Start{});
  ASSERT_TRUE(console.waitForPrompt(askChoice, -1, 30s));
  ASSERT_TRUE(console.play(add("Rent", "-950", "2026-12-01", "Expense")));
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(
        ctrlCAmidAPaste(console, std::chrono::microseconds(100 * round)))
        << "in round " << round + 1;
  }
  ASSERT_TRUE(console.play(listAndExit));
  EXPECT_TRUE(console.endsWith(askChoice + "2\n" +
                               listed("Rent", "-950", "2026-12-01", "Expense") +
                               menu + "4\n" + exiting));
}

// Entries typed at the console as a person pastes them, a few thousand
// lines at a time, each entry as three lines (`1 R` gives the description,
// `1 d` the amount and the date); on to the menu after the last.
testing::AssertionResult pasteEntries(Console& console, int count) {
  PseudoTerminal& tty = console.screen();
  constexpr int perPaste = 300;  // 3,300 bytes: the terminal holds 4,095
  for (int done = 0; done < count;) {
    std::string keys;
    for (const int end = std::min(count, done + perPaste); done < end; ++done) {
      keys += "1 R\n1 d\nt\n";
    }
    tty.type(keys);
    testing::AssertionResult taken = tty.waitFor(
        "the console to take the paste", [&] { return tty.unread() == 0; },
        60s);
    if (!taken) {
      return taken;
    }
  }
  tty.type("3\n");
  return console.waitForPrompt(
      "Total Balance: " + std::to_string(count) + "\n" + menu, -1, 300s);
}

// Entries listed many times over by one line (`2 2 2 ...`).
struct Listings {
  int entries;
  int times;
};

// Whether `rows`, those of the listings, show them cut short: fewer rows of
// the entries than all the listings hold, and no total, which the line
// typed ahead would have asked for.
testing::AssertionResult cutShort(const std::vector<std::string>& rows,
                                  const Listings& listings) {
  const auto listed = std::count(rows.begin(), rows.end(),
                                 "Description: R, Amount: 1, Date: d, Type: t");
  if (listed >= long{listings.entries} * listings.times) {
    return testing::AssertionFailure() << "every listing was written";
  }
  if (std::find(rows.begin(), rows.end(),
                "Total Balance: " + std::to_string(listings.entries)) !=
      rows.end()) {
    return testing::AssertionFailure() << "the line typed ahead was read";
  }
  return testing::AssertionSuccess();
}

// Types the line of `listings` and a line after it, and waits for the
// second listing; the row where the listings begin, or -1.
int startListings(Console& console, const Listings& listings) {
  PseudoTerminal& tty = console.screen();
  const int listingRow = tty.cursorRow();
  std::string twos;
  for (int i = 0; i < listings.times; ++i) {
    twos += "2 ";
  }
  tty.type(twos + "\n3\n");
  const bool second = tty.waitFor("the second listing", [&] {
    return tty.cursorRow() > listingRow + listings.entries + 100;
  });
  return second ? listingRow : -1;
}

// Ctrl-C during a long run of listings, a thousand entries listed a
// hundred times by one line (`2 2 2 ...`), stops the listing under way:
// what is written of it stays, its last line ended, the rest goes
// unwritten, and so do the rest of the line and the line typed ahead
// (`3`), which the notice counts (the rest of the line uncounted); the menu
// comes again with every entry kept.
TEST(WineConsoleCtrlC, DuringAListingItStopsTheListing) {
  const Listings listings{1000, 100};
  Console console(Start{});
  ASSERT_TRUE(console.waitForPrompt(askChoice, -1, 30s));
  ASSERT_TRUE(pasteEntries(console, listings.entries));
  const int listingRow = startListings(console, listings);
  ASSERT_GE(listingRow, 0);
  console.screen().type("{Ctrl-C}");
  ASSERT_TRUE(console.waitForPrompt(droppedLines(1) + menu, listingRow));
  const std::vector<std::string> rows = console.screen().transcript();
  EXPECT_TRUE(cutShort({rows.begin() + listingRow, rows.end()}, listings));
  const std::string total =
      "3\nTotal Balance: " + std::to_string(listings.entries) + "\n" + menu;
  ASSERT_TRUE(console.play({{"3\n", total}, {"4\n", ""}}));
  EXPECT_TRUE(
      console.endsWith(droppedLines(1) + menu + total + "4\n" + exiting));
}

// Tab on the empty date line gives today's date by the local clock; the
// date is taken before and after, should midnight pass between them.
TEST(WineConsoleDate, TabOnAnEmptyLineGivesTodayInTheLocalZone) {
  const Zone zone = pty::zoneOfAnotherDate();
  Start start;
  start.zone = zone.tz;
  Console console(start);
  ASSERT_TRUE(console.waitForPrompt(askChoice, -1, 30s));
  ASSERT_TRUE(console.play(
      {{"1\n", askDescription}, {"Rent\n", askAmount}, {"5\n", askDate}}));
  const std::string before = pty::today(zone);
  console.screen().type("{Tab}");
  ASSERT_TRUE(console.screen().waitFor("a date after the date's prompt", [&] {
    return console.screen().beforeCursor().size() ==
           askDate.size() + before.size();
  }));
  const std::string after = pty::today(zone);
  const std::string date =
      console.screen().beforeCursor().substr(askDate.size());
  EXPECT_TRUE(date == before || date == after)
      << "the line holds " << date << ", today in " << zone.tz << " is "
      << before;
  ASSERT_TRUE(
      console.play(join({{{"\n", askType}, {"t\n", askChoice}}, listAndExit})));
  EXPECT_TRUE(
      console.endsShowing(menu + added("Rent", "5", date, "t") +
                          listedAndExit(listed("Rent", "5", date, "t"))));
}

// Typed at the console, with standard output a file: the texts are stored
// in UTF-8, an emoji (a surrogate pair in the console's UTF-16) included,
// and listed so byte for byte.
TEST(WineConsoleText, TypedTextIsStoredInUtf8) {
  Start start;
  start.outputToFile = true;
  Console console(start);
  ASSERT_TRUE(console.waitForConsole());
  const std::string description = "Caf\xc3\xa9 M\xc3\xbcller \xe2\x82\xac";
  const std::string type = "Fun \xf0\x9f\x98\x80";
  console.screen().type("1\n" + description + "\n5\n2026-12-01\n" + type +
                        "\n2\n4\n");
  const pty::Ending ending = console.screen().waitForEnd(30s);
  ASSERT_TRUE(ending.ended);
  EXPECT_EQ(ending.status, 0);
  const std::string expected = menu + entry + menu +
                               listed(description, "5", "2026-12-01", type) +
                               menu + exiting;
  EXPECT_TRUE(harness::sameBytes(expected, console.output()));
  EXPECT_TRUE(console.endedSo(0));
}

// Until the file of standard output ends with `text`, in the program's
// line ends; the screen does not change meanwhile, so the file is what is
// watched.
testing::AssertionResult waitForOutput(Console& console,
                                       const std::string& text) {
  const std::string tail =
      harness::windowsTextMode()
          ? std::regex_replace(text, std::regex("\n"), "\r\n")
          : text;
  const Clock::time_point deadline = Clock::now() + 10s;
  for (std::string bytes = console.output();
       bytes.size() < tail.size() ||
       bytes.compare(bytes.size() - tail.size(), tail.size(), tail) != 0;
       bytes = console.output()) {
    if (Clock::now() >= deadline) {
      return testing::AssertionFailure()
             << "after 10 s the output ends otherwise: " << bytes;
    }
    std::this_thread::sleep_for(20ms);
  }
  return testing::AssertionSuccess();
}

// Typed at the console, with standard output a file: what the console's
// keys do is written there with the rest of the dialogue. A control key
// that reaches the line keeps it from being stored, and the end of input
// warns before it ends the run, each on a row of its own.
TEST(WineConsoleText, WithOutputAFileTheNoticesGoThere) {
  Start start;
  start.outputToFile = true;
  Console console(start);
  ASSERT_TRUE(console.waitForConsole());
  console.screen().type("1\nRe{Ctrl-A}nt\nRent\n5\nd\nt\n");
  ASSERT_TRUE(waitForOutput(console, askType + menu));
  ASSERT_TRUE(console.press("^Z enter"));
  ASSERT_TRUE(waitForOutput(console, pressCtrlZAgain + askChoice));
  console.screen().type("{Ctrl-D}");
  const pty::Ending ending = console.screen().waitForEnd(30s);
  ASSERT_TRUE(ending.ended);
  EXPECT_EQ(ending.status, 0);
  EXPECT_TRUE(harness::sameBytes(menu + askDescription + controlNotice + entry +
                                     menu + "^Z\n" + pressCtrlZAgain +
                                     askChoice + "\n" + exiting,
                                 console.output()));
  EXPECT_TRUE(console.endedSo(0));
}

// With input a file and no line read at the console, Ctrl-C ends the run
// as it ends a Windows program, whatever Wine's console would make of it:
// here during a long listing.
TEST(WineConsoleCtrlC, WithInputAFileItEndsTheRun) {
  Start start;
  for (int i = 0; i < 1000; ++i) {
    start.input += "1\r\nR\r\n1\r\nd\r\nt\r\n";
  }
  for (int i = 0; i < 100; ++i) {
    start.input += "2\r\n";
  }
  start.input += "4\r\n";
  Console console(start);
  PseudoTerminal& tty = console.screen();
  ASSERT_TRUE(tty.waitFor(
      "the listing",
      [&] {
        const std::vector<std::string> rows = tty.screen();
        return std::count(rows.begin(), rows.end(),
                          "Description: R, Amount: 1, Date: d, Type: t") > 10;
      },
      60s));
  tty.type("{Ctrl-C}");
  const pty::Ending ending = tty.waitForEnd(30s);
  ASSERT_TRUE(ending.ended);
  EXPECT_EQ(ending.status, controlCStatus);
  EXPECT_TRUE(console.endedSo(controlCStatus));
}

// From a UTF-8 file to the console: the texts show as their characters.
TEST(WineConsoleText, Utf8FileIsListedAsItsCharacters) {
  Start start;
  start.columns = 120;
  start.input =
      "1\r\nCaf\xc3\xa9 M\xc3\xbcller \xe2\x82\xac\r\n5\r\n"
      "2026-12-01\r\nK\xc3\xbc"
      "che\r\n2\r\n4\r\n";
  Console console(start);
  EXPECT_TRUE(console.endsShowing(
      menu + entry + menu +
      listed("Café Müller €", "5", "2026-12-01", "Küche") + menu + exiting));
}

}  // namespace
