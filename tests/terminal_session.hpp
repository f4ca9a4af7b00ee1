// What the tests at a terminal share: whether the program edits lines, the
// TERM that turns its editor on, the wait for a prompt, and a zone for
// today's date.
#pragma once

#include <termios.h>

#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include "harness.hpp"
#include "screens.hpp"
#include "terminal.hpp"

namespace pty {

inline const std::string editingTerminal = "xterm-256color";

// Keys, typed once the program waits; then it waits again when the text
// before the cursor ends with `until`, on a row below when the keys end a
// line. An empty `until`: the program ends. The keys are typed at the
// terminal as PseudoTerminal::type takes them, or, `asEvents`, written into
// Wine's console as key events (see windows_console_test.cpp).
struct Step {
  std::string keys;
  std::string until;
  bool asEvents = false;
};

inline std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const std::vector<Step>& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// The keys of one entry, each answer ended by Enter.
inline std::vector<Step> add(const std::string& description,
                             const std::string& amount, const std::string& date,
                             const std::string& type) {
  return {{"1\n", screens::askDescription},
          {description + "\n", screens::askAmount},
          {amount + "\n", screens::askDate},
          {date + "\n", screens::askType},
          {type + "\n", screens::askChoice}};
}

// A listing, then Exit.
inline const std::vector<Step> listAndExit = {{"2\n", screens::askChoice},
                                              {"4\n", ""}};

// The second line of --version says whether the program edits lines.
inline bool lineEditing() {
  static const bool editing = [] {
    harness::Launch launch;
    launch.arguments = {"--version"};
    const std::string out = harness::run("", launch).out;
    return out.find("\nline editing: libedit\n") != std::string::npos;
  }();
  return editing;
}

// Until the program waits again, with the cursor after `until`, below
// `belowRow` if that is given, and every key typed read: a key still in
// the terminal's queue would meet the next ones there, and a Ctrl-C typed
// next would drop it unread. The editor must have the terminal in its
// mode by then: keys typed once the prompt shows would otherwise be echoed
// and edited by the terminal itself.
inline testing::AssertionResult waitForPrompt(PseudoTerminal& screen,
                                              const std::string& until,
                                              int belowRow, bool editor) {
  testing::AssertionResult waited = screen.waitForCursorAfter(until, belowRow);
  if (waited) {
    waited = screen.waitFor("every key typed to be read",
                            [&screen] { return screen.unread() == 0; });
  }
  if (waited) {
    // And the cursor still there once they are.
    waited = screen.waitForCursorAfter(until, belowRow);
  }
  if (waited && editor && (screen.settings().c_lflag & ICANON) != 0) {
    return testing::AssertionFailure()
           << "the cursor is after \"" << until
           << "\", but the terminal is still in canonical mode";
  }
  return waited;
}

// A zone whose date is not UTC's at this moment: 12 hours behind before
// noon UTC, 12 hours ahead after it; TZ in POSIX's form, and its offset.
struct Zone {
  std::string tz;
  int hours = 0;
};

inline Zone zoneOfAnotherDate() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return utc.tm_hour < 12 ? Zone{"<-12>12", -12} : Zone{"<+12>-12", 12};
}

// Today's date in that zone, as YYYY-MM-DD.
inline std::string today(const Zone& zone) {
  const std::time_t there = std::time(nullptr) + std::time_t{zone.hours} * 3600;
  std::tm date{};
  gmtime_r(&there, &date);
  char text[16];
  return {text, std::strftime(text, sizeof text, "%Y-%m-%d", &date)};
}

}  // namespace pty
