// The plain typed session: at a terminal that the line editor cannot draw
// on, the terminal's own line editing and echo, with the session's rules.
// Each case runs three ways: standard output piped to `tee -i FILE`, whose
// file must hold the program's side of the dialogue; TERM=dumb; and, in a
// build without libedit, at a terminal the editor would take.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.hpp"
#include "screens.hpp"
#include "terminal.hpp"
#include "terminal_session.hpp"

namespace {

using namespace screens;
using pty::PseudoTerminal;

enum class Way { tee, dumb, noEditor };

// Keys typed once the program waits; what the terminal echoes of them;
// what the program writes after them. The last step's keys end the run.
struct Typed {
  std::string keys;
  std::string echo;
  std::string written;
};

struct PlainCase {
  const char* name;
  std::vector<Typed> steps;
  int signal = 0;  // the signal that ends the run; 0: status 0
};

const std::string stored = "1 Rent\n-950 2026-12-01\nExpense\n";
// The rows the program writes for that entry, after the menu.
const std::string storedWritten = askDescription + "Rent\n" + askAmount +
                                  askDate + "2026-12-01\n" + askType + menu;
const Typed storeRent = {stored, stored, storedWritten};
const std::string pressCtrlCAgain = pressAgain;

std::vector<PlainCase> plainCases() {
  return {
      {"number_run_into_text_is_refused",
       {{"1\n", "1\n", askDescription},
        {"Coffee\n", "Coffee\n", askAmount},
        {"12,50\n", "12,50\n", invalidAmount + askAmount},
        {"12.50\n", "12.50\n", askDate},
        {"2026-01-02\n", "2026-01-02\n", askType},
        {"Expense\n", "Expense\n", menu},
        {"2\n", "2\n",
         listed("Coffee", "12.5", "2026-01-02", "Expense") + menu},
        {"4\n", "4\n", exiting}}},
      // Ctrl-C takes back the entry, and at the choice the line typed; on
      // the empty choice line with nothing stored it ends the run.
      {"ctrl_c_takes_back_the_entry_then_the_line_then_ends",
       {{"1\n", "1\n", askDescription},
        {"Rent\n", "Rent\n", askAmount},
        {"-95", "-95", ""},
        {"{Ctrl-C}", "^C", "\n" + menu},
        {"12", "12", ""},
        {"{Ctrl-C}", "^C", "\n" + askChoice},
        {"3\n", "3\n", total("0") + menu},
        {"{Ctrl-C}", "^C", "\n"}},
       SIGINT},
      // With an entry stored, the end of input warns; a second right after
      // ends the run as at the end of a file.
      {"ctrl_d_warns_then_ends",
       {storeRent,
        {"{Ctrl-D}", "", "\n" + pressCtrlDAgain + askChoice},
        {"{Ctrl-D}", "", "\n" + exiting}}},
      // "Again" is either key: Ctrl-C after the Ctrl-D warning ends the run.
      {"ctrl_d_then_ctrl_c_ends_by_sigint",
       {storeRent,
        {"{Ctrl-D}", "", "\n" + pressCtrlDAgain + askChoice},
        {"{Ctrl-C}", "^C", "\n"}},
       SIGINT},
      // A line given between two presses makes the next one warn again.
      {"ctrl_c_warns_and_a_line_between_warns_again",
       {storeRent,
        {"{Ctrl-C}", "^C", "\n" + pressCtrlCAgain + askChoice},
        {"3\n", "3\n", total("-950") + menu},
        {"{Ctrl-C}", "^C", "\n" + pressCtrlCAgain + askChoice},
        {"4\n", "4\n", exiting}}},
      // A refused amount drops the lines pasted after it, counted, and the
      // half-typed one, not counted.
      {"refusal_drops_the_lines_typed_ahead",
       {{"1\nCoffee\n12,50\n2026-01-02\nExpense\n3\nTe",
         "1\nCoffee\n12,50\n2026-01-02\nExpense\n3\nTe",
         askDescription + askAmount + invalidAmount +
             "(3 lines typed ahead were dropped.)\n" + askAmount},
        {"1\n", "1\n", askDate},
        {"d\n", "d\n", askType},
        {"t\n", "t\n", menu},
        {"3\n", "3\n", total("1") + menu},
        {"4\n", "4\n", exiting}}},
      // An arrow key's escape sequence in a description is not stored: the
      // same prompt again, and the line typed anew.
      {"arrow_key_in_a_description_is_not_stored",
       {{"1\n", "1\n", askDescription},
        {"Rnt{Left}{Left}e\n", "Rnt^[[D^[[De\n",
         controlNotice + askDescription},
        {"Rent\n", "Rent\n", askAmount},
        {"1\n", "1\n", askDate},
        {"d\n", "d\n", askType},
        {"t\n", "t\n", menu},
        {"2\n", "2\n", listed("Rent", "1", "d", "t") + menu},
        {"4\n", "4\n", exiting}}},
  };
}

const char* wayName(Way way) {
  switch (way) {
    case Way::tee:
      return "tee";
    case Way::dumb:
      return "dumb";
    case Way::noEditor:
      return "no_editor";
  }
  return "";
}

// A file for tee to write, removed with it.
class TeeFile {
 public:
  TeeFile() {
    char name[] = "/tmp/finance_tracker_tee_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
      throw std::runtime_error("mkstemp");
    }
    close(fd);
    path = name;
  }
  ~TeeFile() {
    if (!path.empty()) {
      static_cast<void>(std::remove(path.c_str()));
    }
  }
  TeeFile(const TeeFile&) = delete;
  TeeFile& operator=(const TeeFile&) = delete;
  TeeFile(TeeFile&&) = delete;
  TeeFile& operator=(TeeFile&&) = delete;

  std::string contents() const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::string path;
};

// The session's terminal for `way`. Piped to tee -i, as a person keeps a
// copy of the session: bash, which catches SIGINT only so that a Ctrl-C
// the program takes does not end it, waits for both, then ends as the
// program did, by its signal too.
pty::Setup setupFor(Way way, const TeeFile& file) {
  pty::Setup setup;
  setup.environment["PATH"] = "/usr/bin:/bin";
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      setup.environment[name] = value;
    }
  }
  setup.environment["LC_ALL"] = "C.UTF-8";
  setup.environment["TERM"] = way == Way::dumb ? "dumb" : pty::editingTerminal;
  if (way == Way::tee) {
    setup.command = {"/bin/bash", "-c",
                     "trap : INT; \"$@\" | tee -i '" + file.path +
                         "'; status=${PIPESTATUS[0]}; if [ $status -gt 128 "
                         "]; then trap - INT; kill -$((status - 128)) $$; fi; "
                         "exit $status",
                     "bash"};
    const std::vector<std::string>& program = harness::programCommand();
    setup.command.insert(setup.command.end(), program.begin(), program.end());
  }
  return setup;
}

// How the run ended, its screen (unless `rows` is empty), its last row
// ended, and the terminal's modes after it.
testing::AssertionResult endedAs(PseudoTerminal& screen, int signal,
                                 const std::vector<std::string>& rows) {
  const pty::Ending ending = screen.waitForEnd();
  const bool endedSo = ending.ended && (signal == 0 ? ending.status == 0
                                                    : ending.signal == signal);
  if (!endedSo) {
    return testing::AssertionFailure()
           << "ended " << ending.ended << ", status " << ending.status
           << ", signal " << ending.signal << "; expected "
           << (signal == 0 ? "status 0" : "signal " + std::to_string(signal));
  }
  if (!rows.empty()) {
    testing::AssertionResult same = pty::sameScreen(rows, screen.transcript());
    if (!same) {
      return same;
    }
  }
  if (screen.cursor().column != 0) {
    return testing::AssertionFailure() << "the last row is not ended";
  }
  return pty::sameModes(screen.initialSettings(), screen.settings());
}

struct PlainRun {
  PlainCase session;
  Way way;
};

void PrintTo(const PlainRun& run, std::ostream* out) {
  *out << run.session.name << " " << wayName(run.way);
}

// Why this build has no plain session to test the way `way` asks; null
// where it has one.
const char* noPlainSession(Way way) {
  if (harness::windowsTextMode()) {
    return "the Windows build reads the console instead";
  }
  if (way == Way::noEditor && pty::lineEditing()) {
    return "the program was built with line editing";
  }
  return nullptr;
}

class PlainSession : public testing::TestWithParam<PlainRun> {
 protected:
  void SetUp() override {
    if (const char* const why = noPlainSession(GetParam().way)) {
      GTEST_SKIP() << why;
    }
  }
};

// Types each step's keys once the program waits for them.
testing::AssertionResult play(PseudoTerminal& screen,
                              const std::vector<Typed>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Typed& step = steps[i];
    const int row = screen.cursorRow();
    screen.type(step.keys);
    if (i + 1 == steps.size()) {
      break;
    }
    // Rows above the cursor's are matched without the blanks at their ends.
    std::string until;
    for (const char c : step.echo + step.written) {
      if (c == '\n') {
        until.erase(until.find_last_not_of(' ') + 1);
      }
      until += c;
    }
    testing::AssertionResult waited = pty::waitForPrompt(
        screen, until, step.keys.back() == '\n' ? row : -1, false);
    if (!waited) {
      return waited << "after typing " << step.keys;
    }
  }
  return testing::AssertionSuccess();
}

// The session on the screen, the echo with the rest, or what the program
// wrote alone.
std::string sessionOf(const std::vector<Typed>& steps, bool echoed) {
  std::string text = menu;
  for (const Typed& step : steps) {
    text += (echoed ? step.echo : std::string()) + step.written;
  }
  return text;
}

TEST_P(PlainSession, ScreenFileAndTerminalAreAsExpected) {
  const PlainCase& session = GetParam().session;
  const TeeFile file;
  PseudoTerminal screen(setupFor(GetParam().way, file));
  ASSERT_TRUE(pty::waitForPrompt(screen, menu, -1, false));
  ASSERT_TRUE(play(screen, session.steps));
  EXPECT_TRUE(endedAs(screen, session.signal,
                      pty::rowsOf(sessionOf(session.steps, true))));
  if (GetParam().way == Way::tee) {
    EXPECT_TRUE(
        harness::sameBytes(sessionOf(session.steps, false), file.contents()));
  }
}

std::vector<PlainRun> plainRuns() {
  std::vector<PlainRun> runs;
  for (const PlainCase& session : plainCases()) {
    for (const Way way : {Way::tee, Way::dumb, Way::noEditor}) {
      runs.push_back({session, way});
    }
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlainSession, testing::ValuesIn(plainRuns()),
                         [](const auto& test) {
                           return std::string(test.param.session.name) + "_" +
                                  wayName(test.param.way);
                         });

class PlainListing : public testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    if (const char* const why = noPlainSession(GetParam())) {
      GTEST_SKIP() << why;
    }
  }
};

// The rows of the session that begin with `text`.
std::ptrdiff_t rowsBeginning(const std::vector<std::string>& rows,
                             const std::string& text) {
  return std::count_if(
      rows.begin(), rows.end(),
      [&text](const std::string& row) { return row.rfind(text, 0) == 0; });
}

// Entries of "d", 1, "d" and "t", pasted in chunks that the terminal
// takes at once, each awaited by the total after it. The visible rows alone
// are looked at: the whole session is long by now.
testing::AssertionResult pasteEntries(PseudoTerminal& screen, int entries) {
  testing::AssertionResult started =
      pty::waitForPrompt(screen, menu, -1, false);
  if (!started) {
    return started;
  }
  constexpr int chunk = 250;  // 2,500 bytes
  // The total's row is this many rows above the choice prompt's.
  const int menuRows = static_cast<int>(pty::rowsOf(menu).size());
  std::string keys;
  for (int i = 0; i < chunk; ++i) {
    keys += "1 d\n1 d\nt\n";
  }
  for (int done = chunk; done <= entries; done += chunk) {
    screen.type(keys + "3\n");
    const std::string totalRow = "Total Balance: " + std::to_string(done);
    testing::AssertionResult shown =
        screen.waitFor(totalRow, [&screen, &totalRow, menuRows] {
          const int row = screen.cursor().row - menuRows;
          if (row < 0 || screen.beforeCursor() != askChoice) {
            return false;
          }
          // After the prompt, where the pasted lines' echo left the cursor.
          const std::string text =
              screen.screen()[static_cast<std::size_t>(row)];
          return text.size() >= totalRow.size() &&
                 text.compare(text.size() - totalRow.size(), totalRow.size(),
                              totalRow) == 0;
        });
    if (!shown) {
      return shown;
    }
  }
  return testing::AssertionSuccess();
}

// Whether `rows` end with those of `text`.
testing::AssertionResult endWith(const std::vector<std::string>& rows,
                                 const std::string& text) {
  const std::vector<std::string> last = pty::rowsOf(text);
  const std::size_t from = rows.size() - std::min(rows.size(), last.size());
  return pty::sameScreen(
      last, std::vector<std::string>(
                rows.begin() + static_cast<std::ptrdiff_t>(from), rows.end()));
}

constexpr int listingEntries = 100000;
const std::string listingNotice = "(1 line typed ahead was dropped.)\n";

// "2 2 2", Ctrl-C once the listing shows, then a line typed ahead; the
// total after the menu comes back.
testing::AssertionResult stopListing(PseudoTerminal& screen) {
  screen.type("2 2 2\n");
  testing::AssertionResult done =
      screen.waitFor("the listing to begin", [&screen] {
        const std::vector<std::string> rows = screen.screen();
        return rowsBeginning(rows, "Description: ") > 0;
      });
  if (done) {
    screen.type("{Ctrl-C}3\n");
    done = screen.waitForCursorAfter(listingNotice + menu, -1,
                                     std::chrono::seconds(60));
  }
  if (done) {
    screen.type("3\n");
    done = screen.waitForCursorAfter(
        "3\n" + total(std::to_string(listingEntries)) + menu);
  }
  return done;
}

// The listing's rows, and the end, with the keys' echo on the screen or
// without it in the file. Fewer than a tenth of the lines: the listing's
// first block, about a quarter of them, was being written as Ctrl-C came,
// and the rest of it must not follow.
testing::AssertionResult listingStopped(const std::vector<std::string>& rows,
                                        bool echoed) {
  const std::ptrdiff_t listed = rowsBeginning(rows, "Description: ");
  if (listed >= listingEntries / 10) {
    return testing::AssertionFailure()
           << listed << " lines listed: the listing went on after Ctrl-C";
  }
  const std::string echo3 = echoed ? "3\n" : "";
  const std::string echo4 = echoed ? "4\n" : "";
  return endWith(rows, listingNotice + menu + echo3 +
                           total(std::to_string(listingEntries)) + menu +
                           echo4 + exiting);
}

// Ctrl-C during a listing of 100,000 lines stops it, drops the rest of its
// line (two more listings) and what was typed ahead, and brings the menu
// back with every entry kept. The test reads nothing of the listing until
// Ctrl-C is typed, so the program is still writing it when Ctrl-C comes.
TEST_P(PlainListing, CtrlCStopsItAndKeepsEveryEntry) {
  const TeeFile file;
  PseudoTerminal screen(setupFor(GetParam(), file));
  ASSERT_TRUE(pasteEntries(screen, listingEntries));
  ASSERT_TRUE(stopListing(screen));
  screen.type("4\n");
  EXPECT_TRUE(endedAs(screen, 0, {}));
  EXPECT_TRUE(listingStopped(screen.transcript(), true));
  if (GetParam() == Way::tee) {
    EXPECT_TRUE(listingStopped(pty::rowsOf(file.contents()), false));
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, PlainListing,
                         testing::Values(Way::tee, Way::dumb, Way::noEditor),
                         [](const auto& test) { return wayName(test.param); });

// The signals that stop the program or end it, at a terminal of its own.
class PlainSignals : public testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    if (const char* const why = noPlainSession(GetParam())) {
      GTEST_SKIP() << why;
    }
  }
};

// Until the program waits at the description with "Ren" typed.
testing::AssertionResult startDescription(PseudoTerminal& screen) {
  return play(
      screen,
      {{"1\n", "1\n", askDescription}, {"Ren", "Ren", ""}, {"", "", ""}});
}

// Ctrl-\ ends the program by SIGQUIT, the terminal's modes as found.
TEST_P(PlainSignals, CtrlBackslashEndsBySigquitWithTheModesAsFound) {
  const TeeFile file;
  PseudoTerminal screen(setupFor(GetParam(), file));
  ASSERT_TRUE(pty::waitForPrompt(screen, menu, -1, false));
  ASSERT_TRUE(startDescription(screen));
  screen.type("\x1c");
  const pty::Ending ending = screen.waitForEnd();
  EXPECT_TRUE(ending.ended && ending.signal == SIGQUIT)
      << "ended " << ending.ended << ", status " << ending.status << ", signal "
      << ending.signal;
  EXPECT_TRUE(pty::sameModes(screen.initialSettings(), screen.settings()));
}

// Ctrl-Z, then fg: the read goes on with what was typed before the stop.
TEST_P(PlainSignals, CtrlZThenFgGoesOnWithTheLine) {
  const TeeFile file;
  PseudoTerminal screen(setupFor(GetParam(), file));
  ASSERT_TRUE(pty::waitForPrompt(screen, menu, -1, false));
  ASSERT_TRUE(startDescription(screen));
  screen.type("{Ctrl-Z}");
  ASSERT_EQ(screen.waitForStop(), SIGTSTP);
  // The stop's notice ends as the resumption's does: the one awaited is
  // below it.
  ASSERT_TRUE(screen.waitForCursorAfter(std::string(pty::stopNotice)));
  const int row = screen.cursorRow();
  screen.resume();
  ASSERT_TRUE(screen.waitForCursorAfter(std::string(pty::resumeNotice), row));
  ASSERT_TRUE(
      play(screen, {{"t\n", "t\n", askAmount},
                    {"1\n", "1\n", askDate},
                    {"d\n", "d\n", askType},
                    {"t\n", "t\n", menu},
                    {"2\n", "2\n", listed("Rent", "1", "d", "t") + menu},
                    {"4\n", "4\n", exiting}}));
  const pty::Ending ending = screen.waitForEnd();
  EXPECT_TRUE(ending.ended && ending.status == 0)
      << "ended " << ending.ended << ", status " << ending.status << ", signal "
      << ending.signal;
  EXPECT_TRUE(pty::sameModes(screen.initialSettings(), screen.settings()));
}

// Not through tee: a Ctrl-\ ends tee and the shell as well, and the shell
// does not wait for the program.
INSTANTIATE_TEST_SUITE_P(Ways, PlainSignals,
                         testing::Values(Way::dumb, Way::noEditor),
                         [](const auto& test) { return wayName(test.param); });

}  // namespace
