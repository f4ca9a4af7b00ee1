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
#include <string>
#include <vector>

#include "harness.hpp"
#include "screens.hpp"
#include "terminal.hpp"
#include "terminal_session.hpp"

namespace {

using namespace screens;
using namespace std::chrono_literals;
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
        {"2\n", "2\n", listed("Coffee", "12.5", "2026-01-02", "Expense") + menu},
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
    if (fd >= 0) {
      close(fd);
      path = name;
    }
  }
  ~TeeFile() {
    if (!path.empty()) {
      std::remove(path.c_str());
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

// How the run ended, its screen and the terminal's modes after it.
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
  testing::AssertionResult same = pty::sameScreen(rows, screen.transcript());
  if (!same) {
    return same;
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

class PlainSession : public testing::TestWithParam<PlainRun> {
 protected:
  void SetUp() override {
    if (GetParam().way == Way::noEditor && pty::lineEditing()) {
      GTEST_SKIP() << "the program was built with line editing";
    }
  }
};

TEST_P(PlainSession, ScreenFileAndTerminalAreAsExpected) {
  const PlainCase& session = GetParam().session;
  const TeeFile file;
  ASSERT_FALSE(file.path.empty());
  PseudoTerminal screen(setupFor(GetParam().way, file));
  ASSERT_TRUE(pty::waitForPrompt(screen, menu, -1, false));
  std::string shown = menu;
  std::string written = menu;
  for (std::size_t i = 0; i < session.steps.size(); ++i) {
    const Typed& step = session.steps[i];
    const int row = screen.cursorRow();
    screen.type(step.keys);
    shown += step.echo + step.written;
    written += step.written;
    if (i + 1 == session.steps.size()) {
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
    ASSERT_TRUE(pty::waitForPrompt(screen, until,
                                   step.keys.back() == '\n' ? row : -1, false))
        << "after typing " << step.keys;
  }
  EXPECT_TRUE(endedAs(screen, session.signal, pty::rowsOf(shown)));
  if (GetParam().way == Way::tee) {
    EXPECT_TRUE(harness::sameBytes(written, file.contents()));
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
    if (GetParam() == Way::noEditor && pty::lineEditing()) {
      GTEST_SKIP() << "the program was built with line editing";
    }
  }
};

// The rows of the session that begin with `text`.
std::ptrdiff_t rowsBeginning(const std::vector<std::string>& rows,
                             const std::string& text) {
  return std::count_if(rows.begin(), rows.end(), [&text](const std::string& row) {
    return row.rfind(text, 0) == 0;
  });
}

// Ctrl-C during a listing of 100,000 lines stops it, drops the rest of its
// line (two more listings) and what was typed ahead, and brings the menu
// back with every entry kept. The entries are pasted in chunks, each
// awaited by its total; the test reads nothing of the listing until Ctrl-C
// is typed, so the program is still writing it when Ctrl-C comes.
TEST_P(PlainListing, CtrlCStopsItAndKeepsEveryEntry) {
  constexpr int entries = 100000;
  // The total's row is this many rows above the choice prompt's.
  const int menuRows = static_cast<int>(pty::rowsOf(menu).size());
  constexpr int chunk = 250;  // 2,500 bytes: the terminal takes them all at once
  const TeeFile file;
  ASSERT_FALSE(file.path.empty());
  PseudoTerminal screen(setupFor(GetParam(), file));
  ASSERT_TRUE(pty::waitForPrompt(screen, menu, -1, false));
  std::string keys;
  for (int i = 0; i < chunk; ++i) {
    keys += "1 d\n1 d\nt\n";
  }
  for (int done = chunk; done <= entries; done += chunk) {
    screen.type(keys + "3\n");
    // On the visible rows alone: the whole session is long by now.
    const std::string totalRow = "Total Balance: " + std::to_string(done);
    ASSERT_TRUE(screen.waitFor(totalRow, [&screen, &totalRow, menuRows] {
      const int row = screen.cursor().row - menuRows;
      if (row < 0 || screen.beforeCursor() != askChoice) {
        return false;
      }
      // After the prompt where the pasted lines' echo left it.
      const std::string shown = screen.screen()[static_cast<std::size_t>(row)];
      return shown.size() >= totalRow.size() &&
             shown.compare(shown.size() - totalRow.size(), totalRow.size(),
                           totalRow) == 0;
    }));
  }
  screen.type("2 2 2\n");
  ASSERT_TRUE(screen.waitFor("the choice to be read",
                             [&screen] { return screen.unread() == 0; }));
  screen.type("{Ctrl-C}3\n");
  const std::string notice = "(2 lines typed ahead were dropped.)\n";
  ASSERT_TRUE(screen.waitForCursorAfter(notice + menu, -1, 60s));
  screen.type("3\n");
  ASSERT_TRUE(screen.waitForCursorAfter("3\n" + total("100000") + menu));
  screen.type("4\n");
  const pty::Ending ending = screen.waitForEnd();
  EXPECT_TRUE(ending.ended && ending.status == 0)
      << "ended " << ending.ended << ", status " << ending.status
      << ", signal " << ending.signal;
  EXPECT_TRUE(pty::sameModes(screen.initialSettings(), screen.settings()));
  // Stopped well before its end, and the other two never begun.
  const std::vector<std::string> rows = screen.transcript();
  EXPECT_LT(rowsBeginning(rows, "Description: "), entries / 2);
  if (GetParam() == Way::tee) {
    const std::vector<std::string> filed = pty::rowsOf(file.contents());
    EXPECT_LT(rowsBeginning(filed, "Description: "), entries / 2);
    const std::vector<std::string> end =
        pty::rowsOf(notice + menu + total("100000") + menu + exiting);
    ASSERT_GE(filed.size(), end.size());
    EXPECT_TRUE(pty::sameScreen(
        end, std::vector<std::string>(filed.end() - static_cast<std::ptrdiff_t>(
                                                        end.size()),
                                      filed.end())));
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, PlainListing,
                         testing::Values(Way::tee, Way::dumb, Way::noEditor),
                         [](const auto& test) { return wayName(test.param); });

}  // namespace
