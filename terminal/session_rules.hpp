// The rules of a session that a person types, the same at every terminal
// and console, with line editing or without: what Ctrl-C and the end of
// input mean at each prompt, when they warn first, and what goes of the
// lines typed ahead. The front ends ask them and act; none decides for
// itself. Relies on nothing but the standard library and the seam's words.
#ifndef FINANCE_TRACKER_TERMINAL_SESSION_RULES_HPP
#define FINANCE_TRACKER_TERMINAL_SESSION_RULES_HPP

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "../common/front_end.hpp"

namespace terminal {

// The keys that end or take back: Ctrl-C, and the end of input (Ctrl-D on
// an empty line, or Ctrl-Z then Enter at the Windows console).
enum class Press { interrupt, endOfInput };

// What a press means.
enum class Meaning {
  takeBackEntry,   // the entry being made is dropped; the menu comes again
  takeBackLine,    // the line is dropped; its prompt comes again
  warn,            // the warning, then the same prompt again
  endByInterrupt,  // the run ends as a Ctrl-C ends a program
  endOfInput,      // the run ends as at the end of a file: "Exiting..."
};

// One rule for "again": a warning is written where the run would end with
// transactions stored, and the run ends when, at the same empty prompt, a
// second Ctrl-C or end of input comes, in any mix, with no line given
// between. Keys typed and erased between do not count as a line. A Ctrl-C
// inside an entry takes the entry back; at the choice, it takes back the
// line, and on an empty line it ends the run, after a warning where
// transactions are stored. The end of input ends the run at once only when
// nothing is stored.
class SessionRules {
 public:
  // A prompt is shown and its line read: the warnings of the last prompt
  // no longer count.
  void reading(Field field) {
    asked = field;
    warned = false;
  }

  // An entry is stored: the run's end now warns first.
  void stored() { storedAny = true; }

  // What `press` means at the prompt being read, with what is typed on the
  // line so far empty or not. A warning is counted as written.
  Meaning meaningOf(Press press, bool lineEmpty) {
    if (lineEmpty && warned) {
      return press == Press::interrupt ? Meaning::endByInterrupt
                                       : Meaning::endOfInput;
    }
    if (press == Press::interrupt) {
      if (asked != Field::choice) {
        return Meaning::takeBackEntry;
      }
      if (!lineEmpty) {
        return Meaning::takeBackLine;
      }
    }
    if (!storedAny) {
      return press == Press::interrupt ? Meaning::endByInterrupt
                                       : Meaning::endOfInput;
    }
    warned = true;
    return Meaning::warn;
  }

  // Whether the lines typed ahead go with what `press` did: a Ctrl-C drops
  // them, as a refused line does, so that none lands in the wrong field.
  static bool dropsTypedAhead(Press press) { return press == Press::interrupt; }

 private:
  Field asked = Field::choice;
  bool warned = false;  // a warning was written at this prompt
  bool storedAny = false;
};

// Whether a typed line holds a control character that only Ctrl-V may
// put there: any byte below 0x20 but a tab, or 0x7F. Such a line is not
// stored (see controlNotice); without a line editor that tells a quoted
// key from the rest of a key's code, none is.
inline bool holdsControl(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

// The line that says a line was not stored for a control character in it.
inline constexpr std::string_view controlNotice =
    "(The line held a control character and was not stored; type it "
    "again.)\n";

// The warning for `key`, the key just pressed, where the run would end
// with transactions stored.
inline std::string pressAgainNotice(std::string_view key) {
  return "(Press " + std::string(key) +
         " again to exit; the transactions are not saved.)\n";
}

// The line that says how many lines typed ahead were dropped; empty when
// none was.
inline std::string droppedLinesNotice(std::size_t lines) {
  if (lines == 0) {
    return {};
  }
  if (lines == 1) {
    return "(1 line typed ahead was dropped.)\n";
  }
  return "(" + std::to_string(lines) + " lines typed ahead were dropped.)\n";
}

}  // namespace terminal

#endif
