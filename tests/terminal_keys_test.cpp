// Keys as terminals send them, typed at the description's prompt on a real
// terminal: xterm and the terminals that follow it (VTE, tmux, screen),
// rxvt and the Linux console, with and without Shift, Ctrl and Alt. Each key
// moves the cursor, recalls a line or ends a search as it is for, or types
// nothing; an X typed after it shows on the screen where the cursor was
// left, and the listing shows the text as it was stored.
#include <cstddef>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "screens.hpp"
#include "terminal.hpp"
#include "terminal_session.hpp"

namespace {

using namespace screens;
using pty::lineEditing;
using pty::PseudoTerminal;

pty::Setup editingTerminal() {
  pty::Setup setup;
  setup.environment = {
      {"PATH", "/usr/bin:/bin"},
      {"TERM", pty::editingTerminal},
      {"LC_ALL", "C.UTF-8"},
  };
  // A sanitizer build's options, as the run was given them.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      setup.environment[name] = value;
    }
  }
  return setup;
}

// Control sequences, written as they are sent: CSI and SS3 introduce most
// keys; a lone ESC comes before a key held with Alt.
const std::string esc = "\033";
std::string csi(const std::string& tail) { return esc + "[" + tail; }
std::string ss3(const std::string& tail) { return esc + "O" + tail; }

struct KeyCase {
  const char* name;
  std::vector<std::string> earlier;  // descriptions of the entries before
  std::string typed;                 // at the prompt, before the keys
  std::string keys;
  std::string shown;  // the line after the keys and the X, as stored
  std::string enter;  // what ends the line
};

void PrintTo(const KeyCase& key, std::ostream* out) { *out << key.name; }

const std::string words = "one two three";

// The keys typed after `words`, with no lines to recall.
KeyCase edit(const char* name, std::string keys, std::string shown) {
  return {name, {}, words, std::move(keys), std::move(shown), "\n"};
}

// The keys typed after `words`, with an entry "four five" made before it.
KeyCase recall(const char* name, std::string keys, std::string shown) {
  return {name, {"four five"}, words, std::move(keys), std::move(shown), "\n"};
}

// The key typed in a search that has found "two" in the older of two lines,
// the cursor at the start of what it found.
KeyCase search(const char* name, std::string key, std::string shown) {
  return {name,           {words, "four five"}, "{Ctrl-R}two",
          std::move(key), std::move(shown),     "\n"};
}

// The line as it was, the X typed at its end.
const std::string unchanged = words + "X";

std::vector<KeyCase> keyCases() {
  return {
      // The plain keys that move and recall.
      edit("left", csi("D"), "one two threXe"),
      edit("left_application", ss3("D"), "one two threXe"),
      edit("right", "{Ctrl-A}" + csi("C"), "oXne two three"),
      edit("right_application", "{Ctrl-A}" + ss3("C"), "oXne two three"),
      recall("up", csi("A"), "four fiveX"),
      recall("up_application", ss3("A"), "four fiveX"),
      recall("down", csi("A") + csi("B"), unchanged),
      recall("down_application", ss3("A") + ss3("B"), unchanged),
      edit("home_csi_h", csi("H"), "Xone two three"),
      edit("home_ss3_h", ss3("H"), "Xone two three"),
      edit("home_csi_1", csi("1~"), "Xone two three"),
      edit("home_csi_7", csi("7~"), "Xone two three"),
      edit("end_csi_f", "{Ctrl-A}" + csi("F"), unchanged),
      edit("end_ss3_f", "{Ctrl-A}" + ss3("F"), unchanged),
      edit("end_csi_4", "{Ctrl-A}" + csi("4~"), unchanged),
      edit("end_csi_8", "{Ctrl-A}" + csi("8~"), unchanged),
      edit("delete", "{Ctrl-A}" + csi("3~"), "Xne two three"),

      // A word at a time, as Alt-B and Alt-F move.
      edit("alt_b", esc + "b", "one two Xthree"),
      edit("alt_f", "{Ctrl-A}" + esc + "f", "oneX two three"),
      edit("ctrl_left", csi("1;5D"), "one two Xthree"),
      edit("ctrl_left_twice", csi("1;5D") + csi("1;5D"), "one Xtwo three"),
      edit("ctrl_left_rxvt", ss3("d"), "one two Xthree"),
      edit("ctrl_right", "{Ctrl-A}" + csi("1;5C"), "oneX two three"),
      edit("ctrl_right_rxvt", "{Ctrl-A}" + ss3("c"), "oneX two three"),
      edit("alt_left", csi("1;3D"), "one two Xthree"),
      edit("alt_left_rxvt", esc + csi("D"), "one two Xthree"),
      edit("alt_right", "{Ctrl-A}" + csi("1;3C"), "oneX two three"),
      edit("alt_right_rxvt", "{Ctrl-A}" + esc + csi("C"), "oneX two three"),
      // A modifier too large to be one is taken as none: this one's low bits
      // would say Ctrl, and the arrow moves by a character.
      edit("right_modifier_too_large", "{Ctrl-A}" + csi("1;100005C"),
           "oXne two three"),
      edit("ctrl_delete", "{Ctrl-A}" + csi("3;5~"), "X two three"),
      edit("ctrl_delete_rxvt", "{Ctrl-A}" + csi("3^"), "X two three"),
      // Alt-Backspace, Backspace sending DEL or Ctrl-H.
      edit("alt_backspace", esc + "\x7f", "one two X"),
      edit("alt_backspace_ctrl_h", esc + "\b", "one two X"),
      edit("ctrl_w", "{Ctrl-W}", "one two X"),
      // A word is letters, digits and * ? _ - . [ ] ~ =: a date goes whole,
      // and a comma ends a word.
      {"ctrl_w_takes_a_date_whole",
       {},
       "on 2026-12-28",
       "{Ctrl-W}",
       "on X",
       "\n"},
      {"alt_backspace_stops_at_a_comma",
       {},
       "12,50",
       esc + "\x7f",
       "12,X",
       "\n"},

      // Shift as without it, and Ctrl-Up and Ctrl-Down as Up and Down.
      edit("shift_left", csi("1;2D"), "one two threXe"),
      edit("shift_left_rxvt", csi("d"), "one two threXe"),
      edit("shift_right", "{Ctrl-A}" + csi("1;2C"), "oXne two three"),
      edit("shift_right_rxvt", "{Ctrl-A}" + csi("c"), "oXne two three"),
      recall("shift_up", csi("1;2A"), "four fiveX"),
      recall("shift_up_rxvt", csi("a"), "four fiveX"),
      recall("shift_down", csi("A") + csi("1;2B"), unchanged),
      recall("shift_down_rxvt", csi("A") + csi("b"), unchanged),
      recall("ctrl_up", csi("1;5A"), "four fiveX"),
      recall("ctrl_up_rxvt", ss3("a"), "four fiveX"),
      recall("ctrl_down", csi("A") + csi("1;5B"), unchanged),
      recall("ctrl_down_rxvt", csi("A") + ss3("b"), unchanged),

      // The number pad in application mode, its Enter ending the line.
      {"keypad",
       {},
       words,
       ss3("p") + ss3("q") + ss3("r") + ss3("s") + ss3("t") + ss3("u") +
           ss3("v") + ss3("w") + ss3("x") + ss3("y") + ss3("j") + ss3("k") +
           ss3("l") + ss3("m") + ss3("n") + ss3("o"),
       words + "0123456789*+,-./X",
       ss3("M")},
      // Its = key, which only some keyboards have.
      edit("keypad_equals", ss3("X"), words + "=X"),

      // Keys with no job, and sequences bound to nothing, are dropped
      // whole; the key after them still counts.
      edit("page_up", csi("5~"), unchanged),
      edit("page_down", csi("6~"), unchanged),
      edit("insert", csi("2~"), unchanged),
      edit("f1", ss3("P"), unchanged),
      edit("f4", ss3("S"), unchanged),
      edit("f5", csi("15~"), unchanged),
      edit("f12", csi("24~"), unchanged),
      edit("f1_rxvt", csi("11~"), unchanged),
      edit("f1_linux", csi("[A"), unchanged),
      edit("f5_linux", csi("[E"), unchanged),
      edit("ctrl_f1", csi("1;5P"), unchanged),
      edit("shift_f5", csi("15;2~"), unchanged),
      edit("ctrl_f1_old_xterm", ss3("5P"), unchanged),
      edit("shift_page_up", csi("5;2~"), unchanged),
      edit("shift_page_up_rxvt", csi("5$"), unchanged),
      edit("ctrl_page_up_rxvt", csi("5^"), unchanged),
      edit("ctrl_shift_page_up_rxvt", csi("5@"), unchanged),
      edit("mouse_report", csi("<0;12;5M"), unchanged),
      edit("private_parameters", csi("?1:2>z"), unchanged),
      edit("ss3_parameters", ss3("1;2R"), unchanged),
      edit("page_up_then_left", csi("5~") + csi("D"), "one two threXe"),
      // A sequence cut short by a key that cannot be in it is dropped, and
      // that key does its own job: Ctrl-A moves to the start, ESC begins a
      // sequence of its own.
      edit("csi_cut_short_by_ctrl_a", csi("1") + "{Ctrl-A}", "Xone two three"),
      edit("ss3_cut_short_by_ctrl_a", ss3("1") + "{Ctrl-A}", "Xone two three"),
      edit("csi_cut_short_by_left", csi("1") + csi("D"), "one two threXe"),
      // The Escape key alone does nothing: a key after a pause is itself,
      // not that key with Alt. ESC ESC, rxvt's Alt before a key's sequence,
      // then a key that begins none: the key is typed.
      edit("escape_then_pause", "{Escape}{Pause}b", words + "bX"),
      edit("rxvt_alt_then_letter", esc + esc + "x", words + "xX"),
      // ESC ESC and then nothing within the wait are dropped: what comes
      // after the pause is typed as it is, not taken with them as rxvt's
      // Alt-Left.
      edit("rxvt_alt_then_pause", esc + esc + "{Pause}[D", words + "[DX"),
      // Bytes that are not UTF-8: one that begins no character is dropped;
      // one that begins a character that the next byte cannot go on leaves
      // that byte to begin one anew.
      edit("stray_byte", "\xff", unchanged),
      edit("lead_byte_then_letter", std::string("\xc3") + "A", words + "AX"),
      edit("lead_byte_then_accented_letter", std::string("\xc3") + "é",
           words + "éX"),
      // What is no character of UTF-8 is dropped whole, though a lenient
      // decoder would take it: a five-byte form, a code point past
      // U+10FFFF, a surrogate, an overlong form of "/".
      edit("five_byte_form", "\xf8\xae\x80\xae\x9b", unchanged),
      edit("past_u10ffff", "\xf4\x90\x80\x80", unchanged),
      edit("surrogate", "\xed\xa0\x80", unchanged),
      edit("overlong_slash", "\xc0\xaf", unchanged),
      edit("six_byte_form_between_letters",
           "a\xfc\x84\x80\x80\x80\x80"
           "b",
           words + "abX"),
      // Ctrl-V takes the next character as it is: a key's code is typed,
      // ESC shown as ^[ on the line and in the listing.
      edit("ctrl_v_then_left", "{Ctrl-V}" + csi("D"), words + "^[[DX"),
      // A C1 control is dropped after Ctrl-V too, which then quotes the key
      // after it.
      edit("ctrl_v_then_c1_control",
           "{Ctrl-V}\xc2\x94"
           "b",
           words + "bX"),

      // A key that sends ESC ends a search, keeps the line found and does
      // its job; none of its code is typed.
      search("search_left", csi("D"), "oneX two three"),
      search("search_left_application", ss3("D"), "oneX two three"),
      search("search_right", csi("C"), "one tXwo three"),
      search("search_home", csi("H"), "Xone two three"),
      search("search_end", csi("F"), unchanged),
      search("search_delete", csi("3~"), "one Xwo three"),
      search("search_down", csi("B"), "four fiveX"),
      search("search_alt_b", esc + "b", "Xone two three"),
      search("search_alt_f", esc + "f", "one twoX three"),
      search("search_ctrl_left", csi("1;5D"), "Xone two three"),
      search("search_page_up", csi("5~"), "one Xtwo three"),
  };
}

// Until the program waits with the cursor after `until`, on a row below
// `belowRow` if that is given. By then the editor has the terminal in its
// mode: the terminal itself would echo and edit what is typed otherwise.
testing::AssertionResult waitForEditor(PseudoTerminal& screen,
                                       const std::string& until,
                                       int belowRow = -1) {
  testing::AssertionResult waited = screen.waitForCursorAfter(until, belowRow);
  if (waited && (screen.settings().c_lflag & ICANON) != 0) {
    return testing::AssertionFailure()
           << "the cursor is after \"" << until
           << "\", but the terminal is still in canonical mode";
  }
  return waited;
}

// Keys that end a line, and what the cursor is after once the program
// waits again, on a row below.
struct Step {
  std::string keys;
  std::string until;
};

testing::AssertionResult play(PseudoTerminal& screen,
                              const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    const int row = screen.cursorRow();
    screen.type(step.keys);
    testing::AssertionResult waited = waitForEditor(screen, step.until, row);
    if (!waited) {
      return waited << " after typing " << step.keys;
    }
  }
  return testing::AssertionSuccess();
}

// Until the cursor's row is `line`, with the cursor right after its X.
testing::AssertionResult waitForLine(PseudoTerminal& screen,
                                     const std::string& line) {
  const std::string beforeCursor = line.substr(0, line.find('X') + 1);
  return screen.waitFor(
      "the row \"" + line + "\", the cursor after its X", [&] {
        const std::vector<std::string> rows = screen.screen();
        return rows[static_cast<std::size_t>(screen.cursor().row)] == line &&
               screen.beforeCursor() == beforeCursor;
      });
}

// The amount, date and type of each entry.
const std::string amount = "1";
const std::string date = "d";
const std::string type = "t";

// The rest of an entry: `enter` ends the description's line, then come the
// amount, the date and the type.
std::vector<Step> restOfEntry(const std::string& enter) {
  return {{enter, askAmount},
          {amount + "\n", askDate},
          {date + "\n", askType},
          {type + "\n", askChoice}};
}

// The rows of an entry on the screen, the menu after it included.
std::string added(const std::string& description) {
  return "1\n" + askDescription + description + "\n" + askAmount + amount +
         "\n" + askDate + date + "\n" + askType + type + "\n" + menu;
}

// The whole session of a case: the entries before, the one edited with the
// key, the listing of them all and the exit.
std::string session(const KeyCase& key) {
  std::string rows = menu;
  std::string listing;
  for (const std::string& description : key.earlier) {
    rows += added(description);
    listing += listed(description, amount, date, type);
  }
  listing += listed(key.shown, amount, date, type);
  return rows + added(key.shown) + "2\n" + listing + menu + "4\n" + exiting;
}

// The program ended by itself with status 0, the session on the screen.
testing::AssertionResult endsShowing(PseudoTerminal& screen,
                                     const std::string& shown) {
  const pty::Ending ending = screen.waitForEnd();
  if (!ending.ended || ending.status != 0) {
    return testing::AssertionFailure()
           << "the program did not end with status 0: ended " << ending.ended
           << ", status " << ending.status << ", signal " << ending.signal;
  }
  return pty::sameScreen(pty::rowsOf(shown), screen.transcript());
}

class TerminalKey : public testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override {
    if (!lineEditing()) {
      GTEST_SKIP() << "the program was built without line editing";
    }
  }
};

// Until the description's prompt waits, after the entries before.
testing::AssertionResult startLine(PseudoTerminal& screen,
                                   const std::vector<std::string>& earlier) {
  std::vector<Step> steps;
  for (const std::string& description : earlier) {
    steps.push_back({"1\n", askDescription});
    for (Step& step : restOfEntry(description + "\n")) {
      steps.push_back(std::move(step));
    }
  }
  steps.push_back({"1\n", askDescription});
  testing::AssertionResult started = waitForEditor(screen, askChoice);
  return started ? play(screen, steps) : started;
}

TEST_P(TerminalKey, LeavesTheLineAsTheKeyIsFor) {
  const KeyCase& key = GetParam();
  PseudoTerminal screen(editingTerminal());
  ASSERT_TRUE(startLine(screen, key.earlier));
  screen.type(key.typed + key.keys + "X");
  EXPECT_TRUE(waitForLine(screen, askDescription + key.shown));
  std::vector<Step> steps = restOfEntry(key.enter);
  steps.push_back({"2\n", askChoice});
  ASSERT_TRUE(play(screen, steps));
  screen.type("4\n");
  EXPECT_TRUE(endsShowing(screen, session(key)));
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalKey, testing::ValuesIn(keyCases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
