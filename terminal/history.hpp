// A field's history at the line editor, for one read: the walk through it
// that Up and Down make, each line a copy that keeps its edits, and the
// line that an earlier entry offers, entered for the read alone. Relies on
// libedit's History (H_FIRST, H_NEXT, H_CURR, H_ENTER, H_DEL, whose deleted
// text is a copy to free, H_SETSIZE) and on el_line, el_wline, el_cursor,
// el_deletestr and el_insertstr to change the line.
#ifndef FINANCE_TRACKER_TERMINAL_HISTORY_HPP
#define FINANCE_TRACKER_TERMINAL_HISTORY_HPP

#include <histedit.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace terminal {

// The line as libedit has it.
inline std::string lineOf(EditLine* el) {
  const LineInfo* const line = el_line(el);
  return {line->buffer,
          static_cast<std::size_t>(line->lastchar - line->buffer)};
}

// A walk through a field's history in one read, as readline walks: each
// line is a copy, which an edit changes for the rest of the read, and
// the line typed before the walk began is the newest of them. The
// history itself stays as it was.
class HistoryWalk {
 public:
  // A read begins, in the field of `fieldHistory`, at the line typed.
  void begin(History* fieldHistory) {
    history = fieldHistory;
    lines.assign(1, {});
    numbers.assign(1, 0);
    at = 0;
    searched = false;
    HistEvent event{};
    for (int got = ::history(history, &event, H_FIRST); got == 0;
         got = ::history(history, &event, H_NEXT)) {
      lines.emplace_back(event.str);
      numbers.push_back(event.num);
    }
  }

  // A search goes through the history: the line as it was before it is
  // kept for the place the walk had.
  void searching(EditLine* el) noexcept {
    if (searched) {
      return;
    }
    try {
      beforeSearch = lineOf(el);
      searched = true;
    } catch (...) {
      // Memory ran out: the walk goes on from where it was.
    }
  }

  // One step older or newer, the line on the screen kept for where the
  // walk was; false at either end, where the line stays.
  bool step(EditLine* el, bool older) {
    if (std::exchange(searched, false)) {
      lines[at] = beforeSearch;
      HistEvent event{};
      if (::history(history, &event, H_CURR) == 0) {
        const auto found =
            std::find(numbers.begin() + 1, numbers.end(), event.num);
        if (found != numbers.end()) {
          at = static_cast<std::size_t>(found - numbers.begin());
        }
      }
    }
    lines[at] = lineOf(el);
    if (older ? at + 1 >= lines.size() : at == 0) {
      return false;
    }
    at = older ? at + 1 : at - 1;
    const LineInfoW* wide = el_wline(el);
    el_cursor(el, static_cast<int>(wide->lastchar - wide->cursor));
    wide = el_wline(el);
    el_deletestr(el, static_cast<int>(wide->cursor - wide->buffer));
    // An empty line inserts nothing, and libedit says so.
    static_cast<void>(el_insertstr(el, lines[at].c_str()));
    return true;
  }

 private:
  History* history = nullptr;
  std::vector<std::string> lines;  // the line typed, then newest first
  std::vector<int> numbers;        // their numbers in the history
  std::size_t at = 0;              // the line on the screen
  bool searched = false;           // a search went through the history
  std::string beforeSearch;        // the line before it
};

// The model's text as the newest line of the field's history, for one
// read: the first Up gives it.
class HistoryOffer {
 public:
  // `text` offered in `fieldHistory`, which keeps `size` lines.
  HistoryOffer(History* fieldHistory, const std::string& text, int size)
      : history(fieldHistory), historySize(size) {
    HistEvent event{};
    if (text.empty() ||
        (::history(history, &event, H_FIRST) == 0 && text == event.str)) {
      return;
    }
    // One line more than the history keeps, so that a full one loses none.
    static_cast<void>(::history(history, &event, H_SETSIZE, historySize + 1));
    if (::history(history, &event, H_ENTER, text.c_str()) >= 0) {
      entered = event.num;
    }
  }
  HistoryOffer(const HistoryOffer&) = delete;
  HistoryOffer& operator=(const HistoryOffer&) = delete;
  HistoryOffer(HistoryOffer&&) = delete;
  HistoryOffer& operator=(HistoryOffer&&) = delete;
  ~HistoryOffer() { withdraw(); }

  void withdraw() {
    if (entered > 0) {
      HistEvent event{};
      if (::history(history, &event, H_DEL, entered) == 0) {
        // libedit hands back a copy of the text deleted.
        std::free(const_cast<char*>(event.str));  // NOLINT
      }
      static_cast<void>(::history(history, &event, H_SETSIZE, historySize));
      entered = 0;
    }
  }

 private:
  History* history;
  int historySize;
  int entered = 0;  // the number of the line entered; 0 for none
};

}  // namespace terminal

#endif
