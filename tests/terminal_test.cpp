// The program at a real terminal, as a person sees it: keys typed on a
// pseudo-terminal, the screen rendered by a terminal emulator. With TERM
// set to a terminal the system knows, the program edits its lines; with
// TERM dumb or unset it reads in the terminal's own line editing, the
// terminal echoing.
//
// At 80 by 24, under a small job-control shell of the test's own, each
// session judged by the screen and the terminal's modes after it: the
// editing keys, each field's history, Ctrl-R, Tab (its completion, its
// columns by the width on the screen, today's date), pastes, text in
// C.UTF-8, C and ISO-8859-1, Ctrl-D, TERM dumb, unset, emacs and unknown;
// Ctrl-C mid-entry, amid a paste, between reads and during a listing,
// Ctrl-\, Ctrl-Z and fg, a resize; and a listing of control characters on
// the terminal and through a pipe.
#include "terminal.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "screens.hpp"
#include "terminal_session.hpp"

namespace {

using namespace screens;
using namespace std::chrono_literals;
using pty::add;
using pty::editingTerminal;
using pty::join;
using pty::lineEditing;
using pty::listAndExit;
using pty::PseudoTerminal;
using pty::Step;
using pty::waitForPrompt;
using pty::Zone;

// At a terminal, after a line that holds a control character not typed
// after Ctrl-V.
const std::string controlRefused =
    "(The line held a control character and was not stored; type it "
    "again.)\n";

// Ctrl-\, the key of SIGQUIT, which the key names leave out.
const std::string ctrlBackslash = "\x1c";

// A locale for ISO 8859-1, made for this run by localedef in a folder of
// its own, for LOCPATH.
class Latin1Locale {
 public:
  Latin1Locale() {
    char name[] = "/tmp/finance_tracker_locales_XXXXXX";
    if (mkdtemp(name) == nullptr) {
      return;
    }
    folder = name;
    const std::string target = folder + "/en_US.ISO-8859-1";
    const pid_t pid = fork();
    if (pid < 0) {
      return;
    }
    if (pid == 0) {
      execlp("localedef", "localedef", "-i", "en_US", "-f", "ISO-8859-1",
             target.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    made = std::filesystem::exists(target + "/LC_CTYPE");
  }
  ~Latin1Locale() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  Latin1Locale(const Latin1Locale&) = delete;
  Latin1Locale& operator=(const Latin1Locale&) = delete;
  Latin1Locale(Latin1Locale&&) = delete;
  Latin1Locale& operator=(Latin1Locale&&) = delete;

  std::string folder;
  bool made = false;
};

const Latin1Locale& latin1() {
  static const Latin1Locale locale;
  return locale;
}

enum class Locale { utf8, c, latin1 };

// The environment of a session: TERM, unless unset, and the locale; HOME
// is the driver's.
pty::Setup setupFor(const std::optional<std::string>& term,
                    Locale locale = Locale::utf8) {
  pty::Setup setup;
  setup.environment["PATH"] = "/usr/bin:/bin";
  // A sanitizer build's options, as the run was given them.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      setup.environment[name] = value;
    }
  }
  if (term) {
    setup.environment["TERM"] = *term;
  }
  switch (locale) {
    case Locale::utf8:
      setup.environment["LC_ALL"] = "C.UTF-8";
      break;
    case Locale::c:
      setup.environment["LC_ALL"] = "C";
      break;
    case Locale::latin1:
      setup.environment["LC_ALL"] = "en_US.ISO-8859-1";
      setup.environment["LOCPATH"] = latin1().folder;
      setup.charset = pty::Charset::latin1;
      break;
  }
  return setup;
}

// Types each step's keys once the program waits for them.
testing::AssertionResult play(PseudoTerminal& screen,
                              const std::vector<Step>& steps, bool editor) {
  for (const Step& step : steps) {
    const int row = screen.cursorRow();
    screen.type(step.keys);
    if (step.until.empty()) {
      break;
    }
    const bool lineEnds = step.keys.back() == '\n';
    testing::AssertionResult waited =
        waitForPrompt(screen, step.until, lineEnds ? row : -1, editor);
    if (!waited) {
      return waited << "after typing " << step.keys;
    }
  }
  return testing::AssertionSuccess();
}

// The keys of an entry of Rent with its first `answered` answers given,
// then `typed` at the next prompt and Ctrl-C; typed apart, since Ctrl-C
// discards what the terminal holds unread.
std::vector<Step> addInterrupted(std::size_t answered,
                                 const std::string& typed) {
  std::vector<Step> keys = add("Rent", "-950", "2026-12-01", "Expense");
  keys.resize(answered + 1);
  const std::string prompt = keys.back().until;
  keys.push_back({typed, prompt + typed});
  keys.push_back({"{Ctrl-C}", typed + "^C\n" + menu});
  return keys;
}

// The rows that such an entry leaves, the menu after it included.
std::string interrupted(std::size_t answered, const std::string& typed) {
  const std::string answers[] = {"Rent", "-950", "2026-12-01"};
  const std::string prompts[] = {askAmount, askDate, askType};
  std::string rows = "1\n" + askDescription;
  for (std::size_t i = 0; i < answered; ++i) {
    rows += answers[i] + "\n" + prompts[i];
  }
  return rows + typed + "^C\n" + menu;
}

const std::string rent = listed("Rent", "-950", "2026-12-01", "Expense");

// The rows that amounts refused one after another leave.
std::string refusedAmounts(std::initializer_list<std::string_view> typed) {
  std::string rows;
  for (const std::string_view amount : typed) {
    rows.append(amount).append("\n").append(invalidAmount).append(askAmount);
  }
  return rows;
}

// An entry begun by `keys` at the choice, then Down at its description and
// at its type, and a listing.
std::vector<Step> downInAnEntry(const std::string& keys) {
  std::vector<Step> steps = add("{Down}", "5", "d", "{Down}");
  steps.front().keys = keys;
  return join({steps, listAndExit});
}

struct Session {
  // Not explicit: the table's rows are braced lists.
  Session(const char* caseName, std::vector<Step> keys, std::string shown,
          std::optional<std::string> terminalType = editingTerminal,
          Locale language = Locale::utf8, std::string settings = {})
      : name(caseName),
        steps(std::move(keys)),
        screen(std::move(shown)),
        term(std::move(terminalType)),
        locale(language),
        editrc(std::move(settings)) {}

  const char* name;
  std::vector<Step> steps;
  std::string screen;  // the whole session, as it stays on the screen
  std::optional<std::string> term;
  Locale locale;
  std::string editrc;  // a settings file in HOME, for libedit to ignore
  int columns = 80;    // the window's width
};

void PrintTo(const Session& session, std::ostream* out) {
  *out << session.name;
}

// Typed in the terminal's own line editing, where the editor cannot draw:
// the terminal echoes the keys, an arrow's escape sequence among them, and
// a line holding one is not stored but asked for again.
Session plain(const char* name, std::optional<std::string> term) {
  return {name,
          join({{{"1\n", askDescription},
                 {"Rnt{Left}{Left}e\n", controlNotice + askDescription},
                 {"Rent\n", askAmount},
                 {"-950\n", askDate},
                 {"2026-12-01\n", askType},
                 {"Expense\n", askChoice}},
                listAndExit}),
          menu + "1\n" + askDescription + "Rnt^[[D^[[De\n" + controlNotice +
              askDescription + "Rent\n" + askAmount + "-950\n" + askDate +
              "2026-12-01\n" + askType + "Expense\n" + menu +
              listedAndExit(rent),
          std::move(term)};
}

// One character of two bytes, deleted and stepped over as one.
Session accented(const char* name, Locale locale) {
  return {
      name,
      join({add("éé{Backspace}b{Left}{Left}a", "-950", "2026-12-01", "Expense"),
            listAndExit}),
      menu + added("aéb", "-950", "2026-12-01", "Expense") +
          listedAndExit(listed("aéb", "-950", "2026-12-01", "Expense")),
      editingTerminal, locale};
}

// More matches than Tab lists: the first 20 in byte order, in columns
// down first, then how many are left out.
Session manyMatches(const char* name, int columns, const std::string& rows) {
  std::vector<Step> keys;
  std::string screen = menu;
  for (int i = 1; i <= 22; ++i) {
    const std::string item = (i < 10 ? "Item 0" : "Item ") + std::to_string(i);
    const std::vector<Step> entry = add(item, "1", "d", "t");
    keys.insert(keys.end(), entry.begin(), entry.end());
    screen += added(item, "1", "d", "t");
  }
  const std::vector<Step> tabs = {
      {"1\n", askDescription},
      {"it{Tab}", askDescription + "Item "},
      {"{Tab}", "... and 2 more\n" + askDescription + "Item "},
      {"22\n", askAmount},
      {"1\n", askDate},
      {"d\n", askType},
      {"t\n", askChoice},
      {"4\n", ""}};
  keys.insert(keys.end(), tabs.begin(), tabs.end());
  screen += "1\n" + askDescription + "Item \n" + rows + "... and 2 more\n" +
            askDescription + "Item 22\n" + askAmount + "1\n" + askDate + "d\n" +
            askType + "t\n" + menu + "4\n" + exiting;
  Session session = {name, keys, screen};
  session.columns = columns;
  return session;
}

std::vector<Session> sessions() {
  return {
      {"insertion_after_left_arrows",
       join({add("Rnt{Left}{Left}e", "-950", "2026-12-01", "Expense"),
             listAndExit}),
       menu + added("Rent", "-950", "2026-12-01", "Expense") +
           listedAndExit(rent)},
      {"home_end_delete",
       join({add("xRent{Home}{Delete}{End}al", "-950", "2026-12-01", "Expense"),
             listAndExit}),
       menu + added("Rental", "-950", "2026-12-01", "Expense") +
           listedAndExit(listed("Rental", "-950", "2026-12-01", "Expense"))},
      // A settings file that would rebind Ctrl-A, were it read.
      {"control_keys_with_a_settings_file_ignored",
       join(
           {add("ent{Ctrl-A}R{Ctrl-E} old{Ctrl-W}{Backspace}", "99{Ctrl-U}-950",
                "2026-12-01 x{Left}{Left}{Ctrl-K}", "Expense"),
            listAndExit}),
       menu + added("Rent", "-950", "2026-12-01", "Expense") +
           listedAndExit(rent),
       editingTerminal, Locale::utf8, "bind ^A ed-kill-line\n"},
      // Each field its own history: the description's Up is not the type
      // typed last, and a refused amount is there to mend.
      {"up_recalls_the_fields_own_lines",
       join({add("Rent", "-950", "2026-12-01", "Expense"),
             {{"1\n", askDescription},
              {"{Up}\n", askAmount},
              {"twelve\n", askAmount},
              {"{Up}", askAmount + "twelve"},
              {"{Up}", askAmount + "-950"},
              {"{Down}", askAmount + "twelve"},
              {"{Ctrl-U}12\n", askDate},
              {"{Up}\n", askType},
              {"{Up}\n", askChoice}},
             listAndExit}),
       menu + added("Rent", "-950", "2026-12-01", "Expense") + "1\n" +
           askDescription + "Rent\n" + askAmount + "twelve\n" + invalidAmount +
           askAmount + "12\n" + askDate + "2026-12-01\n" + askType +
           "Expense\n" + menu +
           listedAndExit(rent + listed("Rent", "12", "2026-12-01", "Expense"))},
      {"ctrl_r_searches_the_fields_history",
       join({add("Rent", "-950", "2026-12-01", "Expense"),
             add("Salary", "2000", "2026-12-02", "Income"),
             add("{Ctrl-R}en", "1", "{Ctrl-R}01", "{Ctrl-R}x"), listAndExit}),
       menu + added("Rent", "-950", "2026-12-01", "Expense") +
           added("Salary", "2000", "2026-12-02", "Income") +
           added("Rent", "1", "2026-12-01", "Expense") +
           listedAndExit(rent +
                         listed("Salary", "2000", "2026-12-02", "Income") +
                         listed("Rent", "1", "2026-12-01", "Expense"))},
      // Types: the two known ones and one typed before; descriptions: one
      // typed on the choice's line and one at its prompt. Tab at an amount
      // does nothing, and Ctrl-V Tab types a tab.
      {"tab_completes_types_and_descriptions",
       join({{{"1 Rent\n", askAmount},
              {"-950\n", askDate},
              {"2026-12-01\n", askType},
              {"Transfer\n", askChoice}},
             add("Refund", "5", "2026-12-02", "inc{Tab}"),
             {{"1\n", askDescription},
              {"re{Tab}", askDescription + "Re"},
              {"{Tab}", "Re\nRefund  Rent\n" + askDescription + "Re"},
              {"n{Tab}", askDescription + "Rent"},
              {"\n", askAmount},
              {"-{Tab}950\n", askDate},
              {"2026-12-03\n", askType},
              {"tr{Tab}", askType + "Transfer"},
              {"\n", askChoice}},
             add("a{Ctrl-V}{Tab}b", "1", "2026-12-04", "e{Tab}"),
             listAndExit}),
       menu + "1 Rent\n" + askDescription + "Rent\n" + askAmount + "-950\n" +
           askDate + "2026-12-01\n" + askType + "Transfer\n" + menu +
           added("Refund", "5", "2026-12-02", "Income") + "1\n" +
           askDescription + "Re\nRefund  Rent\n" + askDescription + "Rent\n" +
           askAmount + "-950\n" + askDate + "2026-12-03\n" + askType +
           "Transfer\n" + menu + added("a\tb", "1", "2026-12-04", "Expense") +
           listedAndExit(listed("Rent", "-950", "2026-12-01", "Transfer") +
                         listed("Refund", "5", "2026-12-02", "Income") +
                         listed("Rent", "-950", "2026-12-03", "Transfer") +
                         listed("a\tb", "1", "2026-12-04", "Expense"))},
      // Items 7 wide, in columns of 9: 8 fit in 80.
      manyMatches("tab_lists_twenty_matches_and_counts_the_rest", 80,
                  "Item 01  Item 04  Item 07  Item 10  Item 13  Item 16  Item "
                  "19\n"
                  "Item 02  Item 05  Item 08  Item 11  Item 14  Item 17  Item "
                  "20\n"
                  "Item 03  Item 06  Item 09  Item 12  Item 15  Item 18\n"),
      // 7 columns would fill the 63 exactly: one fewer is taken.
      manyMatches("tab_lists_one_column_fewer_where_they_would_fill_the_row",
                  63,
                  "Item 01  Item 05  Item 09  Item 13  Item 17\n"
                  "Item 02  Item 06  Item 10  Item 14  Item 18\n"
                  "Item 03  Item 07  Item 11  Item 15  Item 19\n"
                  "Item 04  Item 08  Item 12  Item 16  Item 20\n"),
      // 中 takes two columns and three bytes: the column is 10 wide, the
      // first match padded by 4.
      {"tab_lists_by_the_width_on_the_screen",
       join({add("Tea 中", "1", "d", "t"),
             add("Tea 中中", "2", "d", "t"),
             {{"1\n", askDescription},
              {"tea{Tab}", askDescription + "Tea 中"},
              {"{Tab}", "Tea 中    Tea 中中\n" + askDescription + "Tea 中"},
              {"\n", askAmount},
              {"3\n", askDate},
              {"d\n", askType},
              {"t\n", askChoice},
              {"4\n", ""}}}),
       menu + added("Tea 中", "1", "d", "t") +
           added("Tea 中中", "2", "d", "t") + "1\n" + askDescription +
           "Tea 中\n" + "Tea 中    Tea 中中\n" + askDescription + "Tea 中\n" +
           askAmount + "3\n" + askDate + "d\n" + askType + "t\n" + menu +
           "4\n" + exiting},
      // Texts that hold controls, typed after Ctrl-V, are listed in their
      // visible form, ^A and ^[ two columns each: the column is 8 wide, the
      // first two matches padded by 4.
      {"tab_lists_controls_in_their_visible_form",
       join({add("a{Ctrl-V}{Ctrl-A}b", "1", "d", "t"),
             add("a{Ctrl-V}{Escape}c", "2", "d", "t"),
             add("abcdef", "3", "d", "t"),
             {{"1\n", askDescription},
              {"a{Tab}", askDescription + "a"},
              {"{Tab}", "a^Ab    a^[c    abcdef\n" + askDescription + "a"},
              {"\n", askAmount},
              {"4\n", askDate},
              {"d\n", askType},
              {"t\n", askChoice},
              {"4\n", ""}}}),
       menu + added("a^Ab", "1", "d", "t") + added("a^[c", "2", "d", "t") +
           added("abcdef", "3", "d", "t") + "1\n" + askDescription + "a\n" +
           "a^Ab    a^[c    abcdef\n" + askDescription + "a\n" + askAmount +
           "4\n" + askDate + "d\n" + askType + "t\n" + menu + "4\n" + exiting},
      // Only a key typed after Ctrl-V puts a control character into a
      // line: a line that Tab or Up fills with a stored one is not stored,
      // and the field asks again; a pasted Ctrl-@ and Ctrl-A are keys (set
      // the mark, go to the start), which quote nothing.
      {"only_ctrl_v_puts_a_control_into_a_line",
       join({add("a{Ctrl-V}{Ctrl-A}b", "1", "d", "t"),
             {{"1\n", askDescription},
              {"a{Tab}\n", controlRefused + askDescription},
              {"{Up}\n", controlRefused + askDescription},
              {"x" + std::string(1, '\0') + "\x01y\n", askAmount},
              {"1\n", askDate},
              {"d\n", askType},
              {"t\n", askChoice}},
             listAndExit}),
       menu + added("a^Ab", "1", "d", "t") + "1\n" + askDescription + "a^Ab\n" +
           controlRefused + askDescription + "a^Ab\n" + controlRefused +
           askDescription + "yx\n" + askAmount + "1\n" + askDate + "d\n" +
           askType + "t\n" + menu +
           listedAndExit(listed("a^Ab", "1", "d", "t") +
                         listed("yx", "1", "d", "t"))},
      // Only where no description or type starts with the text does Tab
      // match a word inside them, which starts after a blank ("Airfare"
      // holds none). Several such matches leave the line as typed.
      {"tab_matches_a_word_inside_where_none_starts_with_the_text",
       join({add("DB Ferry", "1", "d", "Card payment"),
             add("Bus fare", "2", "d", "t"),
             add("Taxi fare", "3", "d", "t"),
             add("Airfare", "4", "d", "t"),
             add("fer{Tab}", "5", "d", "pay{Tab}"),
             {{"1\n", askDescription},
              {"fa{Tab}", askDescription + "fa"},
              {"{Tab}", "Bus fare   Taxi fare\n" + askDescription + "fa"},
              {"{Ctrl-U}Ferry pass\n", askAmount},
              {"6\n", askDate},
              {"d\n", askType},
              {"t\n", askChoice}},
             add("fer{Tab}", "7", "d", "t"),
             {{"4\n", ""}}}),
       menu + added("DB Ferry", "1", "d", "Card payment") +
           added("Bus fare", "2", "d", "t") +
           added("Taxi fare", "3", "d", "t") + added("Airfare", "4", "d", "t") +
           added("DB Ferry", "5", "d", "Card payment") + "1\n" +
           askDescription + "fa\nBus fare   Taxi fare\n" + askDescription +
           "Ferry pass\n" + askAmount + "6\n" + askDate + "d\n" + askType +
           "t\n" + menu + added("Ferry pass", "7", "d", "t") + "4\n" + exiting},
      // A description stored before, typed on the choice's line or at its
      // prompt: the first Up at the entry's first amount read gives the
      // number as it was typed, without the date after it, then the
      // history as before; after a refused amount, Up gives that line. The
      // first Up at the type gives the type it had.
      {"up_recalls_the_amount_and_type_a_description_had",
       join({{{"1 Rent\n", askDescription + "Rent\n" + askAmount},
              {"-950.00 2026-12-01\n", askType},
              {"Expense\n", askChoice}},
             add("Salary", "2000", "2026-12-02", "Income"),
             {{"1 Rent\n", askDescription + "Rent\n" + askAmount},
              {"{Up}", askDescription + "Rent\n" + askAmount + "-950.00"},
              {"{Up}", askAmount + "2000"},
              {"{Down}", askAmount + "-950.00"},
              {"{Ctrl-U}abc\n", invalidAmount + askAmount},
              {"{Up}", askAmount + "abc"},
              {"{Ctrl-U}-975.5\n", askDate},
              {"2026-12-03\n", askType},
              {"{Up}", askType + "Expense"},
              {"\n", askChoice}},
             listAndExit}),
       menu + "1 Rent\n" + askDescription + "Rent\n" + askAmount +
           "-950.00 2026-12-01\n" + askDate + "2026-12-01\n" + askType +
           "Expense\n" + menu +
           added("Salary", "2000", "2026-12-02", "Income") + "1 Rent\n" +
           askDescription + "Rent\n" + askAmount + "abc\n" + invalidAmount +
           askAmount + "-975.5\n" + askDate + "2026-12-03\n" + askType +
           "Expense\n" + menu +
           listedAndExit(listed("Rent", "-950", "2026-12-01", "Expense") +
                         listed("Salary", "2000", "2026-12-02", "Income") +
                         listed("Rent", "-975.5", "2026-12-03", "Expense"))},
      // Tab on an empty amount or type line inserts what the latest entry
      // of the same description had, ASCII case and the blanks at the ends
      // aside: " RENT" finds the model of "Rent", and is then the model
      // that "Rent" finds. "Rant" has none: Tab does nothing at the amount
      // and lists the types at the type.
      {"tab_inserts_the_amount_and_type_a_description_had_last",
       join({add("Rent", "-950", "2026-12-01", "Expense"),
             add("Rent", "-975.5", "2026-12-02", "Bills"),
             {{"1\n", askDescription},
              {"Rant\n", askAmount},
              {"{Tab}7\n", askDate},
              {"2026-12-02\n", askType},
              {"{Tab}{Tab}", "Bills    Expense  Income\n" + askType},
              {"Bills\n", askChoice},
              {"1\n", askDescription},
              {" RENT\n", askAmount},
              {"{Tab}", askAmount + "-975.5"},
              {"{Ctrl-U}5\n", askDate},
              {"2026-12-03\n", askType},
              {"{Tab}", askType + "Bills"},
              {"{Ctrl-U}Income\n", askChoice},
              {"1\n", askDescription},
              {"Rent\n", askAmount},
              {"{Tab}", askAmount + "5"},
              {"\n", askDate},
              {"2026-12-04\n", askType},
              {"{Tab}", askType + "Income"},
              {"\n", askChoice}},
             listAndExit}),
       menu + added("Rent", "-950", "2026-12-01", "Expense") +
           added("Rent", "-975.5", "2026-12-02", "Bills") + "1\n" +
           askDescription + "Rant\n" + askAmount + "7\n" + askDate +
           "2026-12-02\n" + askType + "\nBills    Expense  Income\n" + askType +
           "Bills\n" + menu + "1\n" + askDescription + " RENT\n" + askAmount +
           "5\n" + askDate + "2026-12-03\n" + askType + "Income\n" + menu +
           added("Rent", "5", "2026-12-04", "Income") +
           listedAndExit(rent +
                         listed("Rent", "-975.5", "2026-12-02", "Bills") +
                         listed("Rant", "7", "2026-12-02", "Bills") +
                         listed(" RENT", "5", "2026-12-03", "Income") +
                         listed("Rent", "5", "2026-12-04", "Income"))},
      // At the editor a number run into other text is refused, and the
      // rest of its line dropped; a blank after it still parts it from
      // what the next field takes.
      {"number_run_into_text_is_refused",
       join({{{"1abc\n", invalidChoice + menu},
              {"1.5\n", invalidChoice + menu},
              {"1\n", askDescription},
              {"Bus\n", askAmount},
              {"1,5\n", invalidAmount + askAmount},
              {"5\u20ac\n", invalidAmount + askAmount},
              {"5-\n", invalidAmount + askAmount},
              {"2026-01-02\n", invalidAmount + askAmount},
              {"12.5.3\n", invalidAmount + askAmount},
              {"0x1A\n", invalidAmount + askAmount},
              {"1e5x\n", invalidAmount + askAmount},
              {"12.50 extra\n", askDate + "extra\n" + askType},
              {"Expense\n", askChoice}},
             listAndExit}),
       menu + "1abc\n" + invalidChoice + menu + "1.5\n" + invalidChoice + menu +
           "1\n" + askDescription + "Bus\n" + askAmount +
           refusedAmounts({"1,5", "5\u20ac", "5-", "2026-01-02", "12.5.3",
                           "0x1A", "1e5x"}) +
           "12.50 extra\n" + askDate + "extra\n" + askType + "Expense\n" +
           menu + listedAndExit(listed("Bus", "12.5", "extra", "Expense"))},
      // Blanks after the choice or the amount end the line there: the next
      // prompt waits for a line of its own.
      {"blanks_after_a_number_end_its_line",
       join({{{"1  \n", askDescription},
              {"Rent\n", askAmount},
              {"-12.5  \n", askDate},
              {"2026-12-24\n", askType},
              {"Expense\n", askChoice}},
             listAndExit}),
       menu + "1  \n" + askDescription + "Rent\n" + askAmount + "-12.5  \n" +
           askDate + "2026-12-24\n" + askType + "Expense\n" + menu +
           listedAndExit(listed("Rent", "-12.5", "2026-12-24", "Expense"))},
      {"pasted_entry_each_line_after_its_prompt",
       {{"1\nRent\n-950\n2026-12-01\nExpense\n2\n4\n", ""}},
       menu + added("Rent", "-950", "2026-12-01", "Expense") +
           listedAndExit(rent)},
      accented("utf8_character_edited_as_one", Locale::utf8),
      accented("c_locale_edits_utf8_too", Locale::c),
      accented("latin1_locale_keeps_its_bytes", Locale::latin1),
      // Ctrl-D ends the session, "Exiting..." on a row of its own.
      {"ctrl_d_at_the_choice_prompt_ends_the_session",
       {{"{Ctrl-D}", ""}},
       menu + "\n" + exiting},
      {"ctrl_d_mid_entry_ends_the_session",
       {{"1\n", askDescription}, {"Rent\n", askAmount}, {"{Ctrl-D}", ""}},
       menu + "1\n" + askDescription + "Rent\n" + askAmount + "\n" + exiting},
      // With an entry stored, Ctrl-D on an empty line warns, and the entry
      // being made goes on; a second one at the same prompt ends the run,
      // keys typed and erased between or not.
      {"ctrl_d_warns_while_entries_are_stored",
       join({add("Rent", "-950", "2026-12-01", "Expense"),
             {{"1\n", askDescription},
              {"Bus\n", askAmount},
              {"{Ctrl-D}", pressCtrlDAgain + askAmount},
              {"12\n", askDate},
              {"2026-12-02\n", askType},
              {"Income\n", askChoice},
              {"{Ctrl-D}", pressCtrlDAgain + askChoice},
              {"x{Backspace}{Ctrl-D}", ""}}}),
       menu + added("Rent", "-950", "2026-12-01", "Expense") + "1\n" +
           askDescription + "Bus\n" + askAmount + "\n" + pressCtrlDAgain +
           askAmount + "12\n" + askDate + "2026-12-02\n" + askType +
           "Income\n" + menu + "\n" + pressCtrlDAgain + askChoice + "\n" +
           exiting},
      // A refused amount in a paste: the lines pasted after it are dropped,
      // so none lands in the wrong field, and the amount is typed again.
      {"refused_amount_drops_the_lines_pasted_after_it",
       join({{{"1\nCoffee\n12,50\n2026-01-02\nExpense\n1\nTea\n3\n"
               "2026-01-03\nExpense\n",
               invalidAmount + "(7 lines typed ahead were dropped.)\n" +
                   askAmount},
              {"12.50\n", askDate},
              {"2026-01-02\n", askType},
              {"Expense\n", askChoice}},
             listAndExit}),
       menu + "1\n" + askDescription + "Coffee\n" + askAmount + "12,50\n" +
           invalidAmount + "(7 lines typed ahead were dropped.)\n" + askAmount +
           "12.50\n" + askDate + "2026-01-02\n" + askType + "Expense\n" + menu +
           listedAndExit(listed("Coffee", "12.5", "2026-01-02", "Expense"))},
      // A refused choice drops the pasted line after it, and the half-typed
      // one after that, which is not counted.
      {"refused_choice_drops_a_pasted_line_and_a_half_typed_one",
       {{"x\n1\nRe",
         invalidChoice + "(1 line typed ahead was dropped.)\n" + menu},
        {"3\n", askChoice},
        {"4\n", ""}},
       menu + "x\n" + invalidChoice + "(1 line typed ahead was dropped.)\n" +
           menu + "3\n" + total("0") + menu + "4\n" + exiting},
      // Down before any walk through the history brings back nothing of a
      // line that an earlier read's search or walk began at: after Ctrl-R
      // at the choice, and after Up there.
      {"down_after_a_search_at_the_choice_brings_nothing_back",
       downInAnEntry("abc{Ctrl-R}x{Ctrl-F}{Ctrl-E}{Ctrl-U}1\n"),
       menu + added("", "5", "d", "") +
           listedAndExit(listed("", "5", "d", ""))},
      {"down_after_up_at_the_choice_brings_nothing_back",
       join({{{"3\n", askChoice}}, downInAnEntry("abc{Up}{Ctrl-U}1\n")}),
       menu + "3\n" + total("0") + menu + added("", "5", "d", "") +
           listedAndExit(listed("", "5", "d", ""))},
      // Ctrl-C at each of the entry's prompts drops the entry, after "1
      // Rent" too; the lines typed stay in their fields' histories.
      {"ctrl_c_drops_the_entry_at_each_of_its_prompts",
       join({addInterrupted(1, "-95"),
             addInterrupted(2, "2026-12"),
             addInterrupted(3, "Exp"),
             {{"1 Rent\n", askDescription + "Rent\n" + askAmount},
              {"{Ctrl-C}", askAmount + "^C\n" + menu}},
             addInterrupted(0, "Ren"),
             add("{Up}", "2000", "2026-12-02", "{Up}"),
             listAndExit}),
       menu + interrupted(1, "-95") + interrupted(2, "2026-12") +
           interrupted(3, "Exp") + "1 Rent\n" + askDescription + "Rent\n" +
           askAmount + "^C\n" + menu + interrupted(0, "Ren") +
           added("Ren", "2000", "2026-12-02", "Exp") +
           listedAndExit(listed("Ren", "2000", "2026-12-02", "Exp"))},
      // Ctrl-X waits for the key of a two-key command; Ctrl-C after it
      // still writes ^C after all that was typed. Ctrl-C makes the terminal
      // drop what it holds unread, keys and drawing, so each step awaits
      // its keys' last drawing: the letters first, since the cursor is after
      // "ab" as soon as two are echoed too; Ctrl-X, which draws nothing,
      // comes in the Lefts' write, so that it is in the terminal's queue
      // until the editor reads it.
      {"ctrl_c_after_ctrl_x_writes_it_after_the_line",
       {{"1\n", askDescription},
        {"abcdef", askDescription + "abcdef"},
        {"{Left}{Left}{Left}{Left}{Ctrl-X}", askDescription + "ab"},
        {"{Ctrl-C}", askChoice},
        {"4\n", ""}},
       menu + "1\n" + askDescription + "abcdef^C\n" + menu + "4\n" + exiting},
      // At the choice, Ctrl-C clears a line with text; on an empty line,
      // with a transaction stored, it warns. A line given (an empty one too)
      // makes the next Ctrl-C warn again; after that warning, Ctrl-D ends
      // the run as the end of input, keys typed and erased between or not.
      {"ctrl_c_at_the_choice_prompt_clears_the_line_or_warns",
       join({add("Rent", "-950", "2026-12-01", "Expense"),
             {{"12", askChoice + "12"},
              {"{Ctrl-C}", "12^C\n" + askChoice},
              {"{Ctrl-C}",
               "12^C\n" + askChoice + "^C\n" + pressAgain + askChoice},
              {"\n", askChoice},
              {"{Ctrl-C}", "^C\n" + pressAgain + askChoice},
              {"x{Backspace}{Ctrl-D}", ""}}}),
       menu + added("Rent", "-950", "2026-12-01", "Expense") + "12^C\n" +
           askChoice + "^C\n" + pressAgain + askChoice + "\n" + askChoice +
           "^C\n" + pressAgain + askChoice + "\n" + exiting},
      // At the choice and at the amount, a line of nothing or of blanks
      // brings the prompt back.
      {"empty_and_blank_lines_bring_the_prompt_back",
       join({{{"\n", askChoice},
              {"   \n", askChoice},
              {"1\n", askDescription},
              {"Rent\n", askAmount},
              {"\n", askAmount},
              {"  \n", askAmount},
              {"-950\n", askDate},
              {"2026-12-01\n", askType},
              {"Expense\n", askChoice}},
             listAndExit}),
       menu + "\n" + askChoice + "   \n" + askChoice + "1\n" + askDescription +
           "Rent\n" + askAmount + "\n" + askAmount + "  \n" + askAmount +
           "-950\n" + askDate + "2026-12-01\n" + askType + "Expense\n" + menu +
           listedAndExit(rent)},
      plain("term_dumb_is_a_plain_session", "dumb"),
      plain("term_unset_is_a_plain_session", std::nullopt),
      plain("term_emacs_is_a_plain_session", "emacs"),
      plain("term_unknown_is_a_plain_session", "no-such-terminal"),
  };
}

// Pastes, walks through a field's history, and a CR typed last.

// Text as the terminal sends it pasted, in bracketed paste's brackets.
std::string pasted(const std::string& text) {
  return "\033[200~" + text + "\033[201~";
}

std::vector<Session> pastesAndWalks() {
  return {
      // A pasted tab is typed as a tab: it neither completes "Rent" to the
      // "Rental car" stored before nor lists. Tab typed later completes
      // from what is stored, the pasted text among it, as ever.
      {"pasted_tab_is_stored_as_a_tab",
       join({add("Rental car", "1", "d", "t"),
             {{"1\n", askDescription},
              {pasted("Rent\tDecember flat"), "December flat"},
              {"\n", askAmount},
              {"2\n", askDate},
              {"d\n", askType},
              {"t\n", askChoice},
              {"1\n", askDescription},
              {"R{Tab}", askDescription + "Rent"},
              {"x\n", askAmount},
              {"3\n", askDate},
              {"d\n", askType},
              {"t\n", askChoice}},
             listAndExit}),
       menu + added("Rental car", "1", "d", "t") +
           added("Rent\tDecember flat", "2", "d", "t") +
           added("Rentx", "3", "d", "t") +
           listedAndExit(listed("Rental car", "1", "d", "t") +
                         listed("Rent\tDecember flat", "2", "d", "t") +
                         listed("Rentx", "3", "d", "t"))},
      // In a paste CR, LF (Ctrl-J) and CR LF each end one line, so each line
      // fills
      // its field; its other controls and a key's code do nothing and are
      // not stored: Ctrl-A does not go to the start, ESC [ D does not move
      // left, Ctrl-R does not search.
      {"paste_ends_a_line_at_cr_lf_and_cr_lf_and_types_no_key",
       join(
           {{{pasted(
                  "1\rCo\x01"
                  "f\033[Df\x12"
                  "ee\r{Ctrl-J}12.5{Ctrl-J}2026-01-02\r{Ctrl-J}Exp\033bense\r"),
              askChoice}},
            listAndExit}),
       menu + added("Coffee", "12.5", "2026-01-02", "Expense") +
           listedAndExit(listed("Coffee", "12.5", "2026-01-02", "Expense"))},
      // A refused line in a paste drops the pasted lines after it, as when
      // they are typed ahead.
      {"paste_refused_amount_drops_the_lines_after_it",
       join({{{pasted("1\rTea\r{Ctrl-J}12,50\r{Ctrl-J}2026-01-02\r{Ctrl-J}"
                      "Expense\r{Ctrl-J}"),
               invalidAmount + "(2 lines typed ahead were dropped.)\n" +
                   askAmount},
              {"3\n", askDate},
              {"2026-01-03\n", askType},
              {"Expense\n", askChoice}},
             listAndExit}),
       menu + "1\n" + askDescription + "Tea\n" + askAmount + "12,50\n" +
           invalidAmount + "(2 lines typed ahead were dropped.)\n" + askAmount +
           "3\n" + askDate + "2026-01-03\n" + askType + "Expense\n" + menu +
           listedAndExit(listed("Tea", "3", "2026-01-03", "Expense"))},
      // Down comes back to the line as last typed, and an edit made to a
      // recalled line stays while the read lasts, Up or Down at either end
      // included; what is stored is the line on the screen, and the history
      // keeps its lines as they were, the stored one added: the third
      // entry's Ups find "abc#" and "d1" unchanged.
      {"history_walks_keep_what_was_typed",
       join({add("abc{Up}#{Down}", "1", "d1", "t"),
             add("def{Up}{Down}#{Down}", "2", "{Up}Z{Up}", "t"),
             add("{Up}{Up}", "3", "{Up}{Up}", "t"),
             add("{Up}{Up}X{Down}{Up}", "4", "{Up}", "t"), listAndExit}),
       menu + added("abc#", "1", "d1", "t") + added("def#", "2", "d1Z", "t") +
           added("abc#", "3", "d1", "t") + added("def#X", "4", "d1", "t") +
           listedAndExit(listed("abc#", "1", "d1", "t") +
                         listed("def#", "2", "d1Z", "t") +
                         listed("abc#", "3", "d1", "t") +
                         listed("def#X", "4", "d1", "t"))},
      // Ctrl-V Ctrl-M at the end of a line types a CR, which is kept.
      {"ctrl_v_ctrl_m_at_the_end_of_a_line_is_stored",
       join({add("ab{Ctrl-V}{Ctrl-M}", "1", "d", "t"), listAndExit}),
       menu + added("ab^M", "1", "d", "t") +
           listedAndExit(listed("ab^M", "1", "d", "t"))},
  };
}

// The end of a session: the program ended by itself with status 0, or by
// `signal` when one is given, the whole session is on the screen as
// `shown`, its last line is ended (the cursor waits at the start of the row
// below it), and the terminal's modes are as they were.
testing::AssertionResult endsShowing(PseudoTerminal& screen,
                                     const std::vector<std::string>& shown,
                                     int signal = 0) {
  const pty::Ending ending = screen.waitForEnd();
  const std::vector<std::string> rows = screen.transcript();
  testing::AssertionResult same = pty::sameScreen(shown, rows);
  const bool endedSo =
      ending.ended &&
      (signal == 0 ? ending.status == 0
                   : ending.status == -1 && ending.signal == signal);
  if (!endedSo) {
    return testing::AssertionFailure()
           << "the program did not end "
           << (signal == 0 ? std::string("with status 0")
                           : "by signal " + std::to_string(signal))
           << ": ended " << ending.ended << ", status " << ending.status
           << ", signal " << ending.signal << "; "
           << (same ? "the screen is as expected" : same.message());
  }
  if (!same) {
    return same;
  }
  if (screen.cursorRow() != static_cast<int>(rows.size()) ||
      screen.cursor().column != 0) {
    return testing::AssertionFailure()
           << "the cursor is at row " << screen.cursorRow() << " column "
           << screen.cursor().column << ", not at the start of row "
           << rows.size() << ", below the last line";
  }
  return pty::sameModes(screen.initialSettings(), screen.settings());
}

testing::AssertionResult endsShowing(PseudoTerminal& screen,
                                     const std::string& shown, int signal = 0) {
  return endsShowing(screen, pty::rowsOf(shown), signal);
}

class TerminalSession : public testing::TestWithParam<Session> {
 protected:
  void SetUp() override {
    if (GetParam().term == editingTerminal && !lineEditing()) {
      GTEST_SKIP() << "the program was built without line editing";
    }
    if (GetParam().locale == Locale::latin1) {
      ASSERT_TRUE(latin1().made) << "localedef could not make en_US.ISO-8859-1";
    }
  }
};

// Plays the session's keys, each once the program waits for them, with or
// without the editor at the terminal, and checks how it ends.
testing::AssertionResult replay(const Session& session, bool editor) {
  pty::Setup setup = setupFor(session.term, session.locale);
  setup.columns = session.columns;
  if (!session.editrc.empty()) {
    setup.homeFiles.emplace_back(".editrc", session.editrc);
  }
  PseudoTerminal screen(setup);
  testing::AssertionResult played =
      waitForPrompt(screen, askChoice, -1, editor);
  if (played) {
    played = play(screen, session.steps, editor);
  }
  return played ? endsShowing(screen, session.screen) : played;
}

TEST_P(TerminalSession, ScreenAndTerminalAreAsExpected) {
  EXPECT_TRUE(replay(GetParam(), GetParam().term == editingTerminal));
}

INSTANTIATE_TEST_SUITE_P(Sessions, TerminalSession,
                         testing::ValuesIn(sessions()),
                         [](const auto& test) { return test.param.name; });
INSTANTIATE_TEST_SUITE_P(PastesAndWalks, TerminalSession,
                         testing::ValuesIn(pastesAndWalks()),
                         [](const auto& test) { return test.param.name; });

// Built without libedit, the program has the plain session at any
// terminal.
TEST(TerminalWithoutEditor, IsAPlainSessionWhereTheEditorWouldBeOn) {
  if (lineEditing()) {
    GTEST_SKIP() << "the program was built with line editing";
  }
  EXPECT_TRUE(replay(plain("xterm", editingTerminal), false));
}

// Cases of their own, at a terminal whose TERM the editor takes.
class EditorCase : public testing::Test {
 protected:
  void SetUp() override {
    if (!lineEditing()) {
      GTEST_SKIP() << "the program was built without line editing";
    }
  }
};

// Until the editor waits at the description prompt, with `typed` typed.
testing::AssertionResult startDescription(PseudoTerminal& screen,
                                          const std::string& typed) {
  testing::AssertionResult waited = waitForPrompt(screen, askChoice, -1, true);
  if (!waited) {
    return waited;
  }
  return play(screen,
              {{"1\n", askDescription}, {typed, askDescription + typed}}, true);
}

class TerminalSignals : public EditorCase {};

// Ctrl-C mid-entry drops the entry; with nothing stored, Ctrl-C at the
// empty choice line ends the run.
TEST_F(TerminalSignals, CtrlCMidEntryDropsItAndAtAnEmptyChoiceEndsTheRun) {
  PseudoTerminal screen(setupFor(editingTerminal));
  ASSERT_TRUE(startDescription(screen, "Ren"));
  ASSERT_TRUE(
      play(screen, {{"{Ctrl-C}", "Ren^C\n" + menu}, {"{Ctrl-C}", ""}}, true));
  EXPECT_TRUE(endsShowing(
      screen, menu + "1\n" + askDescription + "Ren^C\n" + menu + "^C\n",
      SIGINT));
}

// With a transaction stored, the first Ctrl-C or Ctrl-D at the empty
// choice line warns, and a Ctrl-C at the same prompt after it ends the run
// by SIGINT, keys typed and erased between or not.
TEST_F(TerminalSignals, CtrlCAfterAWarningAtAnEmptyChoiceEndsTheRun) {
  struct Again {
    std::string first;    // the key that warns
    std::string warning;  // what it writes, up to the prompt again
    std::string second;   // the keys that end the run
    std::string shown;    // what they write
  };
  const std::vector<Again> cases = {
      {"{Ctrl-C}", "^C\n" + pressAgain, "{Ctrl-C}", "^C\n"},
      {"{Ctrl-C}", "^C\n" + pressAgain, "a{Backspace}{Ctrl-C}", "^C\n"},
      {"{Ctrl-D}", "\n" + pressCtrlDAgain, "{Ctrl-C}", "^C\n"},
      {"{Ctrl-D}", "\n" + pressCtrlDAgain, "a{Backspace}{Ctrl-C}", "^C\n"},
  };
  const auto shownFor = [](const Again& again) {
    return menu + added("Rent", "-950", "2026-12-01", "Expense") +
           again.warning + askChoice + again.shown;
  };
  for (const Again& again : cases) {
    SCOPED_TRACE(again.first + " then " + again.second);
    PseudoTerminal screen(setupFor(editingTerminal));
    ASSERT_TRUE(waitForPrompt(screen, askChoice, -1, true));
    ASSERT_TRUE(play(
        screen,
        join({add("Rent", "-950", "2026-12-01", "Expense"),
              {{again.first, again.warning + askChoice}, {again.second, ""}}}),
        true));
    EXPECT_TRUE(endsShowing(screen, shownFor(again), SIGINT));
  }
}

// An entry begun and `paste` typed at its description, then Ctrl-C as soon
// as the editor has echoed the first letters; until the menu is back.
testing::AssertionResult interruptPaste(PseudoTerminal& screen,
                                        const std::string& paste) {
  testing::AssertionResult waited =
      play(screen, {{"1\n", askDescription}}, true);
  if (!waited) {
    return waited;
  }
  const int row = screen.cursorRow();
  screen.type(paste);
  const auto promptEnd = static_cast<int>(askDescription.size());
  waited = screen.waitFor("the paste's first letters", [&] {
    return screen.cursorRow() > row || screen.cursor().column > promptEnd;
  });
  if (!waited) {
    return waited;
  }
  screen.type("{Ctrl-C}");
  return waitForPrompt(screen, "^C\n" + menu, row, true);
}

// Ctrl-C typed while the editor is still reading a paste: the editor drops
// the keys not yet read, one of which it may just have found waiting. Each
// time the entry is taken back and the menu comes again, and none of the
// pasted lines is stored. How much of the paste was read before Ctrl-C
// varies, so the line is not compared; fifty letters keep it on one row,
// which "^C" ends.
TEST_F(TerminalSignals, CtrlCAmidAPasteTakesTheEntryBack) {
  PseudoTerminal screen(setupFor(editingTerminal));
  ASSERT_TRUE(waitForPrompt(screen, askChoice, -1, true));
  const std::string paste(50, 'x');
  for (int round = 1; round <= 20; ++round) {
    ASSERT_TRUE(interruptPaste(screen, paste)) << "round " << round;
  }
  ASSERT_TRUE(play(screen,
                   join({add("Rent", "-950", "2026-12-01", "Expense"),
                         {{"2\n", "2\n" + rent + menu}, {"4\n", ""}}}),
                   true));
  const pty::Ending ending = screen.waitForEnd();
  EXPECT_TRUE(ending.ended && ending.status == 0);
  EXPECT_TRUE(pty::sameModes(screen.initialSettings(), screen.settings()));
}

// What a Ctrl-C right after a paste came to, by the row above the prompt:
// the entry taken back, the warning at an empty choice line, or the choice
// line taken back, when Ctrl-C came amid its keys.
enum class AfterPaste { takenBack, warned, choiceTakenBack };

// An entry's first three lines pasted, then Ctrl-C in a write of its own:
// at once, or once the paste's first line is read. Until the choice prompt
// is back: with the menu above it, the entry taken back; with Ctrl-C's
// warning, the paste dropped unread and Ctrl-C met at the empty choice.
// Then Enter, a key between this Ctrl-C and the next.
testing::AssertionResult pasteAndInterrupt(PseudoTerminal& screen,
                                           bool afterFirstLine,
                                           AfterPaste& came) {
  const int row = screen.cursorRow();
  screen.type("1\nCoffee\n12.50\n");
  if (afterFirstLine) {
    testing::AssertionResult read =
        screen.waitFor("the paste's first line read",
                       [&] { return screen.cursorRow() > row; });
    if (!read) {
      return read;
    }
  }
  screen.type("{Ctrl-C}");
  testing::AssertionResult back = waitForPrompt(screen, askChoice, row, true);
  if (!back) {
    return back;
  }
  const std::string above =
      screen.transcript().at(static_cast<std::size_t>(screen.cursorRow() - 1));
  if (above == "4. Exit") {
    came = AfterPaste::takenBack;
  } else if (above == pty::rowsOf(pressAgain).front()) {
    came = AfterPaste::warned;
  } else if (above.rfind("Enter your choice: ", 0) == 0 && above.size() >= 2 &&
             above.compare(above.size() - 2, 2, "^C") == 0) {
    came = AfterPaste::choiceTakenBack;
  } else {
    return testing::AssertionFailure()
           << "the row above the prompt is " << above;
  }
  return play(screen, {{"\n", askChoice}}, true);
}

// With an entry stored, twenty pastes of an entry's first three lines, each
// followed by Ctrl-C (every second one once the paste's first line is read),
// Enter between them: Ctrl-C comes amid the paste's reads or between them,
// or the terminal drops the paste before its first line is read. Each time
// the run goes on; none of the pasted entries is stored, and Exit ends the
// run.
TEST_F(TerminalSignals, CtrlCRightAfterAPasteNeverEndsTheRunNorStoresIt) {
  PseudoTerminal screen(setupFor(editingTerminal));
  ASSERT_TRUE(waitForPrompt(screen, askChoice, -1, true));
  ASSERT_TRUE(play(screen, add("Rent", "-950", "2026-12-01", "Expense"), true));
  std::array<int, 3> counts{};
  for (int round = 1; round <= 20; ++round) {
    AfterPaste came = AfterPaste::takenBack;
    ASSERT_TRUE(pasteAndInterrupt(screen, round % 2 == 0, came))
        << "round " << round;
    ++counts.at(static_cast<std::size_t>(came));
  }
  ASSERT_TRUE(play(screen, {{"2\n", "2\n" + rent + menu}, {"4\n", ""}}, true));
  const pty::Ending ending = screen.waitForEnd();
  EXPECT_TRUE(ending.ended && ending.status == 0);
  std::cout << "of 20 rounds, " << counts[0] << " took the entry back, "
            << counts[1] << " warned at the choice and " << counts[2]
            << " took back the choice's line\n";
}

// Until the text before the cursor ends with `text`, which reaches back over
// fewer rows than the window has: the visible rows alone are read, so that
// the wait stays quick however long the session grew.
testing::AssertionResult waitForScreenEnding(PseudoTerminal& screen,
                                             const std::string& text) {
  const auto rowsAbove =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return screen.waitFor("the cursor after \"" + text + "\"", [&] {
    const std::vector<std::string> rows = screen.screen();
    const auto at = static_cast<std::size_t>(screen.cursor().row);
    if (at < rowsAbove) {
      return false;
    }
    std::string before;
    for (std::size_t i = at - rowsAbove; i < at; ++i) {
      before += (i < rows.size() ? rows[i] : std::string()) + "\n";
    }
    before += screen.beforeCursor();
    return before.size() >= text.size() &&
           before.compare(before.size() - text.size(), text.size(), text) ==
               0 &&
           screen.unread() == 0;
  });
}

// 3 typed at the menu with `entries` of 1 stored, and the menu again.
std::string totalAndMenu(int entries) {
  return askChoice + "3\n" + total(formatted(entries)) + menu;
}

// `count` entries of 1 each, pasted in chunks that the terminal holds whole
// while the editor reads, as a long list pasted from elsewhere would come.
// Each chunk ends with the total, which tells that all its entries are in.
testing::AssertionResult pasteEntries(PseudoTerminal& screen, int count) {
  const std::string entryKeys = "1 d\n1 d\n\n";  // 9 bytes
  constexpr int perChunk = 300;
  for (int done = 0; done < count;) {
    const int entries = std::min(perChunk, count - done);
    std::string chunk;
    for (int entry = 0; entry < entries; ++entry) {
      chunk += entryKeys;
    }
    screen.type(chunk + "3\n");
    done += entries;
    testing::AssertionResult waited =
        waitForScreenEnding(screen, totalAndMenu(done));
    if (!waited) {
      return waited << "after " << done << " entries";
    }
  }
  return testing::AssertionSuccess();
}

// The listing's lines in the whole session.
std::ptrdiff_t listedLines(const PseudoTerminal& screen) {
  const std::vector<std::string> rows = screen.transcript();
  return std::count_if(rows.begin(), rows.end(), [](const std::string& row) {
    return row.rfind("Description: ", 0) == 0;
  });
}

// Once the program has read `typed`, a line typed after `before` bytes
// were read, every key of it: the screen is not read meanwhile. The
// terminal stays in the program's mode between reads, which this checks.
testing::AssertionResult choiceIsRead(const PseudoTerminal& screen,
                                      long long before,
                                      const std::string& typed) {
  // Not the literal 10s: cppcheck's parser fails on it here.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (screen.bytesRead() < before + static_cast<long long>(typed.size())) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return testing::AssertionFailure()
             << "the program did not read the choice";
    }
    std::this_thread::sleep_for(1ms);
  }
  if ((screen.settings().c_lflag & (ICANON | ECHO)) != 0) {
    return testing::AssertionFailure()
           << "the terminal echoes or edits lines between reads";
  }
  return testing::AssertionSuccess();
}

// During a listing, Ctrl-C stops it, and the session goes on: the row it
// cut short is ended, the line typed after it is dropped with the notice,
// and the menu comes. The listing is longer than the terminal holds unread,
// and the test reads nothing of it until Ctrl-C is typed once the choice is
// read, so the program is still writing it when Ctrl-C comes. Nothing of
// the ledger is lost: the total counts every entry, and Exit ends the run.
TEST_F(TerminalSignals, CtrlCDuringAListingStopsItAndTheSessionGoesOn) {
  constexpr int entries = 100'000;
  PseudoTerminal screen(setupFor(editingTerminal));
  ASSERT_TRUE(waitForPrompt(screen, askChoice, -1, true));
  ASSERT_TRUE(pasteEntries(screen, entries));
  // The rest of the listing's own line goes with it.
  const long long before = screen.bytesRead();
  screen.type("2 2 2\n");
  ASSERT_TRUE(choiceIsRead(screen, before, "2 2 2\n"));
  screen.type("{Ctrl-C}3\n");
  ASSERT_TRUE(waitForScreenEnding(
      screen, "\n(1 line typed ahead was dropped.)\n" + menu));
  screen.type("3\n");
  ASSERT_TRUE(waitForScreenEnding(screen, totalAndMenu(entries)));
  screen.type("4\n");
  const pty::Ending ending = screen.waitForEnd();
  EXPECT_TRUE(ending.ended && ending.status == 0)
      << "ended " << ending.ended << ", status " << ending.status << ", signal "
      << ending.signal;
  EXPECT_TRUE(pty::sameModes(screen.initialSettings(), screen.settings()));
  EXPECT_TRUE(waitForScreenEnding(screen, askChoice + "4\n" + exiting));
  // The listing stopped where the Ctrl-C found it: the terminal took only
  // what its buffer holds before the program waited to write on.
  EXPECT_LT(listedLines(screen), entries / 10)
      << "the listing went on after Ctrl-C";
}

// A Ctrl-C typed between two reads acts before the keys typed after it,
// which it drops. The totals' output is more than the terminal holds
// unread, and the test reads none of it until Ctrl-C and a line are typed,
// so the program is still writing it when they come.
TEST_F(TerminalSignals, CtrlCBetweenReadsActsBeforeTheKeysTypedAfterIt) {
  PseudoTerminal screen(setupFor(editingTerminal));
  ASSERT_TRUE(waitForPrompt(screen, askChoice, -1, true));
  ASSERT_TRUE(play(screen, add("Rent", "-950", "2026-12-01", "Expense"), true));
  std::string totals;
  for (int total = 0; total < 300; ++total) {
    totals += "3 ";
  }
  const long long before = screen.bytesRead();
  screen.type(totals + "\n");
  ASSERT_TRUE(choiceIsRead(screen, before, totals + "\n"));
  screen.type("{Ctrl-C}abc\n");
  const auto shown = [&screen](const std::string& text) {
    const std::vector<std::string> rows = screen.transcript();
    return std::find(rows.begin(), rows.end(), text) != rows.end();
  };
  const std::string warning =
      "(Press Ctrl-C again to exit; the transactions are not saved.)";
  ASSERT_TRUE(screen.waitFor(warning, [&] { return shown(warning); }));
  EXPECT_TRUE(shown("(1 line typed ahead was dropped.)"));
  EXPECT_FALSE(shown("Invalid choice. Try again."))
      << "the line typed after Ctrl-C was read as a choice";
}

TEST_F(TerminalSignals, CtrlBackslashMidEntryEndsBySigquitWithTheTerminalSane) {
  PseudoTerminal screen(setupFor(editingTerminal));
  ASSERT_TRUE(startDescription(screen, "Ren"));
  screen.type(ctrlBackslash);
  const pty::Ending ending = screen.waitForEnd();
  ASSERT_TRUE(ending.ended);
  EXPECT_EQ(ending.signal, SIGQUIT);
  EXPECT_TRUE(pty::sameModes(screen.initialSettings(), screen.settings()));
}

// The keys that end an entry of Rent begun at the description, `last`
// typed there, then a listing and Exit.
std::vector<Step> restOfRent(const std::string& last) {
  std::vector<Step> steps = add("", "-950", "2026-12-01", "Expense");
  steps.erase(steps.begin());
  steps.front().keys = last + "\n";
  return join({steps, listAndExit});
}

// The test's shell stops and continues the program as a person's would.
// Ctrl-Z at the description "Ren", and the program continued: the terminal
// is as it was while the program is stopped, and the line is drawn again.
void stopAndContinue(PseudoTerminal& screen) {
  screen.type("{Ctrl-Z}");
  ASSERT_EQ(screen.waitForStop(), SIGTSTP);
  EXPECT_TRUE(pty::sameModes(screen.initialSettings(), screen.settings()))
      << "while the program is stopped";
  const int row = screen.cursorRow();
  screen.resume();
  ASSERT_TRUE(waitForPrompt(screen, askDescription + "Ren", row, true));
}

// Twice on the same line: each stop puts the terminal back, and each
// continuation takes it again and redraws the line.
TEST_F(TerminalSignals, CtrlZSuspendsAndContinuingRedrawsTheLine) {
  PseudoTerminal screen(setupFor(editingTerminal));
  ASSERT_TRUE(startDescription(screen, "Ren"));
  for (int stop = 1; stop <= 2; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    stopAndContinue(screen);
    ASSERT_FALSE(HasFatalFailure());
  }
  const std::string stopped = askDescription + "Ren" +
                              std::string(pty::stopNotice) +
                              std::string(pty::resumeNotice);
  ASSERT_TRUE(play(screen, restOfRent("t"), true));
  EXPECT_TRUE(endsShowing(
      screen, menu + "1\n" + stopped + stopped + askDescription + "Rent\n" +
                  askAmount + "-950\n" + askDate + "2026-12-01\n" + askType +
                  "Expense\n" + menu + listedAndExit(rent)));
}

// Ctrl-Z, fg, and as soon as the editor has the terminal in its mode
// again, Backspace and `letter`; until the cursor is after `until`.
testing::AssertionResult stopAndTypeOnceTaken(PseudoTerminal& screen,
                                              char letter,
                                              const std::string& until) {
  screen.type("{Ctrl-Z}");
  if (screen.waitForStop() != SIGTSTP) {
    return testing::AssertionFailure() << "Ctrl-Z did not stop the program";
  }
  const int row = screen.cursorRow();
  screen.resume();
  testing::AssertionResult taken = screen.waitFor(
      "the editor's mode after fg",
      [&screen] { return (screen.settings().c_lflag & ICANON) == 0; });
  if (!taken) {
    return taken;
  }
  screen.type(std::string("{Backspace}") + letter);
  return waitForPrompt(screen, until, row, true);
}

// ASCII text as a window of 80 columns shows it: a row ends at a line end,
// and where the text reaches the window's edge.
std::string wrapped(const std::string& text) {
  std::string rows;
  std::size_t column = 0;
  for (const char c : text) {
    if (c != '\n' && column == 80) {
      rows += '\n';
      column = 0;
    }
    rows += c;
    column = c == '\n' ? 0 : column + 1;
  }
  return rows;
}

// After fg, keys typed the moment the editor has the terminal in its mode
// again are the editor's: none is eaten or echoed by the terminal's own
// line editing, as the terminal stays in the editor's mode from then on.
// One continuation draws the line once: the line is longer than a row, so
// a second drawing, from the cursor's row, would show it twice. Five stops,
// a Backspace and a letter after each.
TEST_F(TerminalSignals, KeysTypedAsSoonAsTheTerminalIsTakenAfterFgAreEdited) {
  PseudoTerminal screen(setupFor(editingTerminal));
  std::string line = std::string(66, '.') + "Rent";
  ASSERT_TRUE(waitForPrompt(screen, askChoice, -1, true));
  ASSERT_TRUE(play(
      screen, {{"1\n", askDescription}, {line, wrapped(askDescription + line)}},
      true));
  std::string rows = menu + "1\n";
  for (const char letter : std::string("abcde")) {
    rows += wrapped(askDescription + line) + std::string(pty::stopNotice) +
            std::string(pty::resumeNotice);
    line.back() = letter;
    ASSERT_TRUE(
        stopAndTypeOnceTaken(screen, letter, wrapped(askDescription + line)))
        << "the letter typed after fg: " << letter;
  }
  ASSERT_TRUE(play(screen, restOfRent(""), true));
  EXPECT_TRUE(endsShowing(
      screen, rows + wrapped(askDescription + line) + "\n" + askAmount +
                  "-950\n" + askDate + "2026-12-01\n" + askType + "Expense\n" +
                  menu + "2\n" +
                  wrapped(listed(line, "-950", "2026-12-01", "Expense")) +
                  menu + "4\n" + exiting));
}

// ---- The program's mode for the whole session -----------------------------

// The rows that an entry pasted as pasteEntries pastes it leaves, as its
// lines typed one at a time, each after its prompt, leave them: "1 d"
// answers the choice and the description, "1 d" the amount and the date.
const std::string pastedEntryRows = "1 d\n" + askDescription + "d\n" +
                                    askAmount + "1 d\n" + askDate + "d\n" +
                                    askType + "\n" + menu;

// 600 entries pasted, each in a write of its own as a slow paste comes,
// without a wait for the program between them, so that many come while it
// writes between two reads: they meet no echo of the terminal's, and the
// session shows each line once, after its prompt, and nothing else. The
// total after every 50, once they are in, keeps what the terminal holds
// unread and unshown within its buffers.
TEST_F(TerminalSignals, PastedEntriesShowOnlyTheRowsThatTypingThemShows) {
  constexpr int perChunk = 50;
  constexpr int chunks = 12;
  PseudoTerminal screen(setupFor(editingTerminal));
  ASSERT_TRUE(waitForPrompt(screen, askChoice, -1, true));
  std::string rows = menu;
  for (int chunk = 1; chunk <= chunks; ++chunk) {
    for (int entry = 0; entry < perChunk; ++entry) {
      screen.type("1 d\n1 d\n\n");
      rows += pastedEntryRows;
    }
    screen.type("3\n");
    rows += "3\n" + total(formatted(chunk * perChunk)) + menu;
    ASSERT_TRUE(waitForScreenEnding(screen, totalAndMenu(chunk * perChunk)))
        << "after " << chunk * perChunk << " entries";
  }
  screen.type("4\n");
  EXPECT_TRUE(endsShowing(screen, rows + "4\n" + exiting));
}

// Lines pasted, then Ctrl-C, in one write, while the editor reads the
// description: Ctrl-C acts before the editor reads on, and the terminal
// flushes none of the lines, which the editor drops and counts.
TEST_F(TerminalSignals, CtrlCWithPastedLinesSaysHowManyItDropped) {
  PseudoTerminal screen(setupFor(editingTerminal));
  ASSERT_TRUE(startDescription(screen, "Ren"));
  screen.type("t\n-950\n2026-12-01\n{Ctrl-C}");
  const std::string dropped = "(3 lines typed ahead were dropped.)\n";
  ASSERT_TRUE(waitForPrompt(screen, "Ren^C\n" + dropped + menu, -1, true));
  ASSERT_TRUE(play(screen, {{"4\n", ""}}, true));
  EXPECT_TRUE(endsShowing(screen, menu + "1\n" + askDescription + "Ren^C\n" +
                                      dropped + menu + "4\n" + exiting));
}

// What is typed after the line that chose Exit, in the same write, is the
// shell's: the program reads no key past that line, and the terminal is
// put back without a flush. The shell after it reads the rest.
TEST_F(TerminalSignals, KeysTypedAfterExitReachTheShell) {
  pty::Setup setup = setupFor(editingTerminal);
  setup.command = {"/bin/sh", "-c", R"("$@"; read x; echo "got:$x")", "sh"};
  const std::vector<std::string>& program = harness::programCommand();
  setup.command.insert(setup.command.end(), program.begin(), program.end());
  PseudoTerminal screen(setup);
  ASSERT_TRUE(waitForPrompt(screen, askChoice, -1, true));
  screen.type("4\necho typed-ahead\n");
  EXPECT_TRUE(
      endsShowing(screen, menu + "4\n" + exiting + "got:echo typed-ahead\n"));
}

// Each signal that ends the program by default, sent while a line is read:
// the program ends by it, with the terminal's modes as they were. A
// sanitizer's own handlers of the faults are turned off, so that the fault
// ends the run as it does in any other build.
TEST_F(TerminalSignals, EachEndingSignalPutsTheTerminalBackFirst) {
  const std::vector<std::pair<int, const char*>> ending = {
      {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"}, {SIGTERM, "SIGTERM"},
      {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGUSR1, "SIGUSR1"},
      {SIGUSR2, "SIGUSR2"}, {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},
      {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},   {SIGABRT, "SIGABRT"}};
  for (const auto& [number, name] : ending) {
    SCOPED_TRACE(name);
    pty::Setup setup = setupFor(editingTerminal);
    std::string& options = setup.environment["ASAN_OPTIONS"];
    options += std::string(options.empty() ? "" : ":") +
               "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
               "handle_sigill=0:handle_abort=0";
    PseudoTerminal screen(setup);
    ASSERT_TRUE(startDescription(screen, "Ren"));
    screen.signal(number);
    const pty::Ending ended = screen.waitForEnd();
    EXPECT_TRUE(ended.ended && ended.signal == number)
        << "ended " << ended.ended << ", status " << ended.status << ", signal "
        << ended.signal;
    EXPECT_TRUE(pty::sameModes(screen.initialSettings(), screen.settings()));
  }
}

// A signal that the program was started with ignored stays ignored: the
// session goes on after it, and ends as usual.
TEST_F(TerminalSignals, AnEndingSignalIgnoredAtTheStartStaysIgnored) {
  pty::Setup setup = setupFor(editingTerminal);
  setup.command = {"/bin/sh", "-c", R"(trap "" TERM USR1; exec "$@")", "sh"};
  const std::vector<std::string>& program = harness::programCommand();
  setup.command.insert(setup.command.end(), program.begin(), program.end());
  PseudoTerminal screen(setup);
  ASSERT_TRUE(startDescription(screen, "Ren"));
  screen.signal(SIGTERM);
  screen.signal(SIGUSR1);
  ASSERT_TRUE(play(screen, restOfRent("t"), true));
  EXPECT_TRUE(endsShowing(
      screen, menu + added("Rent", "-950", "2026-12-01", "Expense") +
                  listedAndExit(rent)));
}

// The listing's lines on the screen, with the shell's notices of the stop
// and the continuation taken out: the stop may come amid a line, which the
// notices then split in two rows.
std::ptrdiff_t listedLinesAcrossAStop(const PseudoTerminal& screen) {
  std::string text;
  for (const std::string& row : screen.transcript()) {
    text += row + "\n";
  }
  const std::string notices =
      std::string(pty::stopNotice) + std::string(pty::resumeNotice);
  if (const std::size_t at = text.find(notices); at != std::string::npos) {
    text.erase(at, notices.size());
  }
  std::ptrdiff_t lines = 0;
  for (std::size_t at = text.find("Description: "); at != std::string::npos;
       at = text.find("Description: ", at + 1)) {
    lines += at == 0 || text[at - 1] == '\n' ? 1 : 0;
  }
  return lines;
}

// Ctrl-Z while a listing is written, between two reads: the program stops
// at once with the terminal as it was, and after fg it takes the terminal
// again and writes the rest of the listing, which nothing cut short; the
// session goes on and ends as usual. The listing is more than the terminal
// holds unshown, and the test reads none of it before Ctrl-Z, so the
// program is still writing it when Ctrl-Z comes.
TEST_F(TerminalSignals, CtrlZDuringAListingStopsAtOnceAndTheListingGoesOn) {
  constexpr int entries = 3000;
  PseudoTerminal screen(setupFor(editingTerminal));
  ASSERT_TRUE(waitForPrompt(screen, askChoice, -1, true));
  ASSERT_TRUE(pasteEntries(screen, entries));
  const long long before = screen.bytesRead();
  screen.type("2\n");
  ASSERT_TRUE(choiceIsRead(screen, before, "2\n"));
  screen.type("{Ctrl-Z}");
  ASSERT_EQ(screen.waitForStop(), SIGTSTP);
  EXPECT_TRUE(pty::sameModes(screen.initialSettings(), screen.settings()))
      << "while the program is stopped";
  screen.resume();
  ASSERT_TRUE(waitForScreenEnding(screen, menu));
  EXPECT_EQ((screen.settings().c_lflag & (ICANON | ECHO)), 0U)
      << "the program's mode is not taken again after fg";
  EXPECT_EQ(listedLinesAcrossAStop(screen), entries);
  screen.type("4\n");
  const pty::Ending ending = screen.waitForEnd();
  EXPECT_TRUE(ending.ended && ending.status == 0)
      << "ended " << ending.ended << ", status " << ending.status << ", signal "
      << ending.signal;
  EXPECT_TRUE(pty::sameModes(screen.initialSettings(), screen.settings()));
}

class TerminalDate : public EditorCase {};

// Tab on the empty date line inserts today's date by the local clock. The
// date is taken before and after, should midnight pass between them.
TEST_F(TerminalDate, TabOnAnEmptyLineInsertsTodayInTheLocalZone) {
  const Zone zone = pty::zoneOfAnotherDate();
  pty::Setup setup = setupFor(editingTerminal);
  setup.environment["TZ"] = zone.tz;
  PseudoTerminal screen(setup);
  ASSERT_TRUE(waitForPrompt(screen, askChoice, -1, true));
  ASSERT_TRUE(
      play(screen,
           {{"1\n", askDescription}, {"Rent\n", askAmount}, {"5\n", askDate}},
           true));
  const std::string before = pty::today(zone);
  screen.type("{Tab}");
  ASSERT_TRUE(screen.waitFor("a date after the date's prompt", [&] {
    return screen.beforeCursor().size() == askDate.size() + before.size();
  }));
  const std::string after = pty::today(zone);
  const std::string date = screen.beforeCursor().substr(askDate.size());
  EXPECT_TRUE(date == before || date == after)
      << "the line holds " << date << ", today in " << zone.tz << " is "
      << before;
  ASSERT_TRUE(play(screen,
                   join({{{"\n", askType}, {"t\n", askChoice}}, listAndExit}),
                   true));
  EXPECT_TRUE(
      endsShowing(screen, menu + added("Rent", "5", date, "t") +
                              listedAndExit(listed("Rent", "5", date, "t"))));
}

// Stored texts holding controls, and each record's line in a listing at a
// terminal: an escape that moves the cursor up, one that erases the row, a
// lone CR, the C1 control CSI in UTF-8 and as a lone byte, a letter that
// is valid UTF-8, and sequences of three and four bytes cut short by a
// letter: their continuation bytes are then lone bytes, and their lead, no
// control, goes out as it is, which the terminal shows as U+FFFD.
struct Record {
  std::string description;
  std::string amount;
  std::string date;
  std::string type;
  std::string shown;
};

const std::vector<Record> records = {
    {"up\x1b[Aup", "1", "d", "t", listed("up^[[Aup", "1", "d", "t")},
    {"erase", "2", "d", "\x1b[2Kgone", listed("erase", "2", "d", "^[[2Kgone")},
    {"cr", "3", "2026\r12", "t", listed("cr", "3", "2026^M12", "t")},
    {"c1\xc2\x9bx", "4", "d", "t", listed("c1\\u009bx", "4", "d", "t")},
    {"lone\x9bx", "5", "d", "t", listed("lone\\x9bx", "5", "d", "t")},
    {"café", "6", "d", "t", listed("café", "6", "d", "t")},
    {"cut3\xe2\x82x", "7", "d", "t",
     listed("cut3\xef\xbf\xbd\\x82x", "7", "d", "t")},
    {"cut4\xf0\x9f\x98x", "8", "d", "t",
     listed("cut4\xef\xbf\xbd\\x9f\\x98x", "8", "d", "t")},
};

// The texts read from a file, the program's output at the terminal: no
// line read at a terminal stores a control character but one typed after
// Ctrl-V in the editor. The rows already on the screen must stay as they
// were.
TEST(TerminalListing, ShowsControlsVisiblyOneLinePerRecord) {
  std::string input;
  std::string shown = menu;
  std::string listing;
  for (const Record& record : records) {
    input += lines(
        {"1", record.description, record.amount, record.date, record.type});
    shown += entry + menu;
    listing += record.shown;
  }
  char name[] = "/tmp/finance_tracker_session_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string path = name;
  std::ofstream(path, std::ios::binary) << input << lines({"2", "4"});
  pty::Setup setup = setupFor("dumb");
  setup.columns = 132;  // each entry's prompts on one row, unechoed answers
  setup.command = {"/bin/sh", "-c", R"(exec "$@" < "$0")", path};
  const std::vector<std::string>& program = harness::programCommand();
  setup.command.insert(setup.command.end(), program.begin(), program.end());
  PseudoTerminal screen(setup);
  const testing::AssertionResult ended =
      endsShowing(screen, shown + listing + menu + exiting);
  static_cast<void>(std::remove(path.c_str()));
  EXPECT_TRUE(ended);
}

TEST(PipeListing, KeepsControlsByteForByte) {
  std::string input;
  std::string output = menu;
  std::string listing;
  for (const Record& record : records) {
    input += lines(
        {"1", record.description, record.amount, record.date, record.type});
    output += entry + menu;
    listing +=
        listed(record.description, record.amount, record.date, record.type);
  }
  const harness::Result result = harness::run(input + lines({"2", "4"}));
  ASSERT_FALSE(result.timedOut);
  EXPECT_TRUE(
      harness::sameBytes(output + listing + menu + exiting, result.out));
  EXPECT_EQ(result.status, 0);
}

// The rows that `text` takes on a terminal `columns` wide.
std::string wrapped(const std::string& text, std::size_t columns) {
  std::string rows;
  for (std::size_t at = 0; at < text.size(); at += columns) {
    rows += text.substr(at, columns) + "\n";
  }
  return rows;
}

// The last `count` rows of the session.
std::vector<std::string> lastRows(const PseudoTerminal& screen,
                                  std::size_t count) {
  const std::vector<std::string> rows = screen.transcript();
  return {
      rows.end() - static_cast<std::ptrdiff_t>(std::min(count, rows.size())),
      rows.end()};
}

class TerminalWindow : public EditorCase {};

// Narrower than the line: it must stay whole, and be drawn again to fit.
TEST_F(TerminalWindow, ResizeKeepsTheLineAndRewrapsIt) {
  const std::string text =
      "Monthly rent for the flat on Main Street, paid by standing order at "
      "the bank";
  PseudoTerminal screen(setupFor(editingTerminal));
  ASSERT_TRUE(waitForPrompt(screen, askChoice, -1, true));
  ASSERT_TRUE(
      play(screen, {{"1\n", askDescription}, {text, "at the bank"}}, true));
  screen.resize(24, 40);
  ASSERT_TRUE(play(screen, {{"!", "bank!"}}, true));
  const int row = screen.cursorRow();
  screen.type("\n");
  ASSERT_TRUE(waitForPrompt(screen, askAmount, -1, true));
  EXPECT_GT(screen.cursorRow(), row) << "the amount's prompt is on the line";
  const std::vector<std::string> line =
      pty::rowsOf(wrapped(askDescription + text + "!", 40) + askAmount);
  EXPECT_TRUE(pty::sameScreen(line, lastRows(screen, line.size())));
  ASSERT_TRUE(play(screen,
                   {{"1\n", askDate},
                    {"d\n", askType},
                    {"t\n", askChoice},
                    {"2\n", askChoice}},
                   true));
  std::string record = listed(text + "!", "1", "d", "t");
  record.pop_back();  // its line end
  const std::vector<std::string> listing =
      pty::rowsOf(wrapped(record, 40) + menu);
  EXPECT_TRUE(pty::sameScreen(listing, lastRows(screen, listing.size())));
}

}  // namespace
