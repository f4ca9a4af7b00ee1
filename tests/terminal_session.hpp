// What the tests at a terminal share: whether the program edits lines, the
// TERM that turns its editor on, and the wait for a prompt.
#pragma once

#include <termios.h>

#include <string>

#include "harness.hpp"
#include "terminal.hpp"

namespace terminal {

inline const std::string editingTerminal = "xterm-256color";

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
// `belowRow` if that is given. The editor must have the terminal in its
// mode by then: keys typed once the prompt shows would otherwise be echoed
// and edited by the terminal itself.
inline testing::AssertionResult waitForPrompt(Terminal& screen,
                                              const std::string& until,
                                              int belowRow, bool editor) {
  testing::AssertionResult waited = screen.waitForCursorAfter(until, belowRow);
  if (waited && editor && (screen.settings().c_lflag & ICANON) != 0) {
    return testing::AssertionFailure()
           << "the cursor is after \"" << until
           << "\", but the terminal is still in canonical mode";
  }
  return waited;
}

}  // namespace terminal
