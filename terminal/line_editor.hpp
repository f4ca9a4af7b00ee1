// The line editor at a terminal: libedit with the emacs keys, a history for
// each field, Tab, Ctrl-C and Ctrl-D; the program's front end where libedit
// is built and standard input and output are a terminal it can drive.
//
// Relies on libedit for: EL_GETCFN, so that the keys come from KeyReader;
// EL_SETTY for the terminal's line ends in the editor's mode; EL_PROMPT;
// EL_ADDFN and EL_BIND for the editor's own commands and the keys' actions
// (wide names, which libedit keeps as they are); el_line, el_wline,
// el_insertstr, el_deletestr and el_cursor to read and change the line; and a
// History per field (H_SETSIZE, H_SETUNIQUE, H_ENTER, H_FIRST, H_DEL, whose
// deleted text is a copy to free). On the terminal it writes
// "^C" and a line end, Ctrl-C's and Ctrl-D's warnings, what it dropped of
// the keys typed ahead, the notice of a control character in a line, and
// Tab's lists, each through Terminal::show. A listing goes out through
// POSIX's write, which Ctrl-C cuts short.
// libedit calls the field's history through a function of the editor's
// own (EL_HIST), which hands each call on with the one argument libedit
// passes, and tells that a search went through it (H_CURR then says where
// it stopped). Up and Down are the editor's own commands, which walk
// through a copy of the history (H_FIRST, H_NEXT) and replace the line
// with el_deletestr and el_insertstr. From POSIX: tzset and localtime_r for
// today's date.
#ifndef FINANCE_TRACKER_TERMINAL_LINE_EDITOR_HPP
#define FINANCE_TRACKER_TERMINAL_LINE_EDITOR_HPP

#include <histedit.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../common/front_end.hpp"
#include "history.hpp"
#include "keys.hpp"
#include "recall.hpp"
#include "session_rules.hpp"
#include "signals.hpp"
#include "terminal.hpp"
#include "terminal_keys.hpp"

namespace terminal {

// Today's date as YYYY-MM-DD, by the local clock.
inline std::string today() {
  tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::array<char, 16> text{};
  if (localtime_r(&now, &local) == nullptr) {
    return {};  // only for a time past what a tm holds
  }
  return {text.data(),
          std::strftime(text.data(), text.size(), "%Y-%m-%d", &local)};
}

// Lines typed at a terminal, edited with libedit's emacs keys. Each field
// keeps a history of its own, in memory for the run. Tab completes and
// offers what earlier entries had. Ctrl-C and Ctrl-D on an empty line do
// what the session's rules say: take back the entry or the line, warn, or
// end the run. During a listing, Ctrl-C stops it. A refusal or Ctrl-C
// drops the keys typed ahead. A line that holds a control character that
// Ctrl-V did not put there is not stored.
class LineEditor final : public FrontEnd {
 public:
  static std::unique_ptr<LineEditor> open() {
    std::unique_ptr<Terminal> terminal = Terminal::open();
    if (terminal == nullptr) {
      return nullptr;
    }
    std::unique_ptr<LineEditor> editor(new LineEditor(std::move(terminal)));
    if (!editor->start()) {
      editor.reset();
      static_cast<void>(std::setlocale(LC_CTYPE, "C"));
    }
    return editor;
  }

  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;
  LineEditor(LineEditor&&) = delete;
  LineEditor& operator=(LineEditor&&) = delete;
  // The terminal as the user had it before Ctrl-C's own action comes back.
  ~LineEditor() override { terminal->release(); }

  // What Ctrl-C and Ctrl-D on an empty line mean is the session's rules'
  // (session_rules.hpp); the editor acts on what they say.
  TypedLine readLine(Field field, std::string_view prompt) override {
    reading = field;
    promptText = prompt;
    rules.reading(field);
    FieldHistory& fieldHistory = histories[index(field)];
    if (ended || el_set(terminal->libedit(), EL_HIST, &LineEditor::historyCall,
                        &fieldHistory) != 0) {
      ended = true;
      return {};
    }
    for (;;) {
      const std::optional<std::string_view> line =
          lineFromLibedit(fieldHistory.history.get());
      if (!line && !endTyped) {
        ended = true;  // the terminal is gone, or failed
        return {};
      }
      if (line && !takenBack) {
        if (!holdsUnquotedControl(*line)) {
          return {Outcome::read, *line};
        }
        terminal->show(controlNotice);
        rules.reading(field);  // a line was given: the field asks anew
        continue;
      }
      const Press press = takenBack ? Press::interrupt : Press::endOfInput;
      const Meaning meaning = rules.meaningOf(press, !line || line->empty());
      if (SessionRules::dropsTypedAhead(press)) {
        dropTypedAhead();
      }
      switch (meaning) {
        case Meaning::takeBackEntry:
          return {Outcome::takenBack, {}};
        case Meaning::takeBackLine:
          break;
        case Meaning::warn:
          // Ctrl-D leaves the cursor after the prompt; "^C" ended its row.
          terminal->show(press == Press::interrupt
                             ? pressAgainNotice("Ctrl-C")
                             : "\n" + pressAgainNotice("Ctrl-D"));
          break;
        case Meaning::endOfInput:
          // What the program writes last, "Exiting...", on a row of its own.
          terminal->show("\n");
          ended = true;
          return {};
        case Meaning::endByInterrupt:
          terminal->release();
          signals.endByInterrupt();
      }
    }
  }

  void took(Field field, std::string_view text) override {
    recall.took(field, text);
  }

  void stored() override {
    recall.stored();
    rules.stored();
  }

  int failure() const override { return error; }

  void refused() override { dropTypedAhead(); }

  // During a listing, Ctrl-C stops it and the session goes on: the signal
  // is let in, and only noted, so that a write under way returns early;
  // nothing more of the listing is written once it came.
  void listing() override {
    inListing = true;
    stopped = false;
    lastWritten = '\n';
    signals.noteInterrupt();
  }

  // A row that the stop cut short is ended, and the keys typed ahead are
  // dropped, as after any Ctrl-C; then the menu comes.
  bool listed() override {
    inListing = false;
    signals.holdInterrupt();
    if (!Signals::takeNotedInterrupt() && !stopped) {
      return false;
    }
    stopped = false;
    if (lastWritten != '\n') {
      static_cast<void>(writeAll("\n"));
    }
    dropTypedAhead();
    return true;
  }

  // Outside a listing, as any front end writes. In one, each block is
  // written with the system's own write, which returns early when Ctrl-C
  // comes (the C library's would mark its stream failed for good), and
  // once it came the blocks are dropped.
  bool write(std::string_view block) override {
    if (!inListing) {
      return writeStandardOutput(block);
    }
    return writeAll(block);
  }

 private:
  explicit LineEditor(std::unique_ptr<Terminal> opened)
      : terminal(std::move(opened)) {}

  static constexpr int historySize = 500;
  // Ctrl-C reaches libedit as a key with no action, which ends a search or
  // a Ctrl-X command, then as End, then as the key of the command that
  // takes the line back, so that "^C" comes after all that was typed.
  static constexpr std::array<wchar_t, 3> interruptKeys = {
      keyOf(Action::none), keyOf(Action::end), keyOf(Action::takeBack)};

  static std::size_t index(Field field) {
    return static_cast<std::size_t>(field);
  }

  // The histories, the editor's own commands, and what each key is bound
  // to. Each fails only when memory runs out.
  bool start() {
    HistEvent event{};
    for (FieldHistory& fieldHistory : histories) {
      fieldHistory.editor = this;
      fieldHistory.history.reset(history_init());
      History* const lines = fieldHistory.history.get();
      if (lines == nullptr ||
          history(lines, &event, H_SETSIZE, historySize) < 0 ||
          history(lines, &event, H_SETUNIQUE, 1) < 0) {
        return false;
      }
    }
    EditLine* const el = terminal->libedit();
    const bool set =
        el_set(el, EL_CLIENTDATA, this) == 0 &&
        el_set(el, EL_EDITOR, "emacs") == 0 &&
        // In the program's mode the terminal swaps CR and LF as they come
        // in, and the reader swaps them back (TerminalKeys): so a paste's
        // CR LF is told from LF LF, Ctrl-V Ctrl-M types a CR, and Enter
        // typed ahead of Exit reaches the shell as the LF that ends its
        // line. So in the mode of Ctrl-V's quoted key too.
        el_set(el, EL_SETTY, "-d", "+icrnl", "+inlcr", "-igncr", nullptr) ==
            0 &&
        el_set(el, EL_SETTY, "-q", "+icrnl", "+inlcr", "-igncr", nullptr) ==
            0 &&
        el_set(el, EL_PROMPT, &LineEditor::prompt) == 0 &&
        el_set(el, EL_GETCFN, &LineEditor::readCharacter) == 0 &&
        // Wide names, which libedit keeps as they are: it copies narrow
        // ones and never frees the copies.
        el_wset(el, EL_ADDFN, L"finance-tracker-complete",
                L"Complete a description or a type, or offer a model's",
                &LineEditor::completeCommand) == 0 &&
        el_wset(el, EL_ADDFN, L"finance-tracker-end-or-delete",
                L"End the input on an empty line, else delete a character",
                &LineEditor::endOrDeleteCommand) == 0 &&
        el_wset(el, EL_ADDFN, L"finance-tracker-take-back",
                L"Take back the line and the entry being made",
                &LineEditor::takeBackCommand) == 0 &&
        el_wset(el, EL_ADDFN, L"finance-tracker-older",
                L"The line before in the field's history, as edited",
                &LineEditor::olderCommand) == 0 &&
        el_wset(el, EL_ADDFN, L"finance-tracker-newer",
                L"The line after in the field's history, as edited",
                &LineEditor::newerCommand) == 0;
    if (!set) {
      return false;
    }
    // The keys' actions, which the reader hands on as C1 controls; Ctrl-U
    // cuts back to the start of the line, as in most shells, and Ctrl-V,
    // which the reader follows with the next character as it is, quotes it,
    // whatever the terminal's settings say.
    const bool bound = std::all_of(
        boundFunctions.begin(), boundFunctions.end(), [el](const auto& key) {
          const std::array<wchar_t, 2> sequence = {keyOf(key.first), L'\0'};
          return el_wset(el, EL_BIND, sequence.data(), key.second, nullptr) ==
                 0;
        });
    const std::array<wchar_t, 2> takeBackKey = {keyOf(Action::takeBack), L'\0'};
    const std::array<wchar_t, 2> upKey = {keyOf(Action::up), L'\0'};
    const std::array<wchar_t, 2> downKey = {keyOf(Action::down), L'\0'};
    return bound &&
           el_wset(el, EL_BIND, takeBackKey.data(),
                   L"finance-tracker-take-back", nullptr) == 0 &&
           el_wset(el, EL_BIND, upKey.data(), L"finance-tracker-older",
                   nullptr) == 0 &&
           el_wset(el, EL_BIND, downKey.data(), L"finance-tracker-newer",
                   nullptr) == 0 &&
           el_set(el, EL_BIND, "^P", "finance-tracker-older", nullptr) == 0 &&
           el_set(el, EL_BIND, "^N", "finance-tracker-newer", nullptr) == 0 &&
           el_set(el, EL_BIND, "^U", "vi-kill-line-prev", nullptr) == 0 &&
           el_set(el, EL_BIND, "^V", "ed-quoted-insert", nullptr) == 0 &&
           // libedit binds Ctrl-@ (a NUL) to quote the next key too, which
           // the reader would not know as quoted: it sets the mark, as in
           // Emacs.
           el_set(el, EL_BIND, "^@", "em-set-mark", nullptr) == 0 &&
           el_set(el, EL_BIND, "^I", "finance-tracker-complete", nullptr) ==
               0 &&
           el_set(el, EL_BIND, "^D", "finance-tracker-end-or-delete",
                  nullptr) == 0;
  }

  // One line from libedit, with its line end (a line taken back has none),
  // entered into the field's history without it, taken back or not;
  // nullopt at the end of input or on a failure.
  std::optional<std::string_view> lineFromLibedit(History* fieldHistory) {
    takenBack = false;
    endTyped = false;
    quotedControls.clear();
    tab.reset();
    HistoryOffer offer(fieldHistory,
                       std::string(recall.offer(reading).value_or("")),
                       historySize);
    walk.begin(fieldHistory);
    int count = 0;
    errno = 0;
    // The terminal goes into the program's mode before the first prompt is
    // drawn, so that no key typed as soon as it shows meets the terminal's
    // own echo (el_gets alone would draw first), and stays in it to the end.
    signals.catchAll();
    terminal->take();
    const char* const got = el_gets(terminal->libedit(), &count);
    signals.releaseAll();
    if (callbackFailure) {  // memory ran out in Tab: see completeCommand
      std::rethrow_exception(std::exchange(callbackFailure, nullptr));
    }
    // takenBack is the take-back command's, which el_gets calls.
    // cppcheck-suppress knownConditionTrueFalse
    if (takenBack) {
      count = std::max(count, 0);  // libedit gives no line for an empty one
    } else if (got == nullptr || count <= 0) {
      if (count < 0) {
        error = errno != 0 ? errno : EIO;  // see KeyReader::next
      }
      return std::nullopt;
    }
    // cppcheck-suppress knownConditionTrueFalse
    const std::string_view line(count > 0 ? got : "",
                                static_cast<std::size_t>(count));
    std::string_view typed = line;
    if (!typed.empty() && typed.back() == '\n') {
      typed.remove_suffix(1);
    }
    offer.withdraw();
    // Every line typed goes into the field's history, refused and taken
    // back ones too, so that they can be called back and mended.
    if (!typed.empty()) {
      HistEvent event{};
      history(fieldHistory, &event, H_ENTER, std::string(typed).c_str());
      recall.typed(reading);
    }
    return line;
  }

  // Standard output's share of a listing, as write says; false on a
  // failure, with errno saying why.
  bool writeAll(std::string_view block) {
    while (!block.empty() && !stopped) {
      if (Signals::interruptNoted()) {
        stopped = true;
        break;
      }
      const ssize_t count = ::write(STDOUT_FILENO, block.data(), block.size());
      if (count > 0) {
        lastWritten = block[static_cast<std::size_t>(count) - 1];
        block.remove_prefix(static_cast<std::size_t>(count));
      } else if (count == 0) {
        errno = EIO;  // a terminal takes a byte at least, or fails
        return false;
      } else if (errno != EINTR) {
        return false;
      }
    }
    return true;
  }

  // Whether `line` holds a control character that no Ctrl-V of this read
  // put there: one that Tab, Up or Ctrl-Y brought back, say. Only the keys
  // typed after Ctrl-V put control characters into a line.
  bool holdsUnquotedControl(std::string_view line) const {
    if (!line.empty() && line.back() == '\n') {
      line.remove_suffix(1);
    }
    if (!holdsControl(line)) {
      return false;
    }
    std::string quoted = quotedControls;
    for (const char c : line) {
      if (!holdsControl({&c, 1})) {
        continue;
      }
      const std::size_t at = quoted.find(c);
      if (at == std::string::npos) {
        return true;
      }
      quoted.erase(at, 1);
    }
    return false;
  }

  // The keys typed ahead, in the terminal and in the reader, are dropped,
  // and the screen says how many lines they held.
  void dropTypedAhead() {
    std::size_t lines = terminal->dropTypedAhead();
    if (keyReader.dropHeld()) {
      ++lines;
    }
    if (lines > 0) {
      terminal->show(droppedLinesNotice(lines));
    }
  }

  static LineEditor& of(EditLine* el) {
    void* editor = nullptr;
    el_get(el, EL_CLIENTDATA, &editor);
    return *static_cast<LineEditor*>(editor);
  }

  // libedit's callbacks are called from C: no exception may leave them.
  static char* prompt(EditLine* el) noexcept {
    return of(el).promptText.data();
  }

  static int readCharacter(EditLine* el, wchar_t* character) noexcept {
    *character = L'\0';
    LineEditor& editor = of(el);
    const int got = editor.keyReader.next(*character);
    const bool quoted = editor.keyReader.lastWasQuoted();
    if (got == 1 && quoted && *character < 0x80) {
      const char byte = static_cast<char>(*character);
      if (holdsControl({&byte, 1})) {
        editor.quotedControls += byte;
      }
    }
    return got;
  }

  // libedit's calls on a field's history, handed on: only a search makes
  // them, whose first call comes before it changes the line. libedit passes
  // one argument after `op`: a number to the calls that take one, else a
  // null pointer.
  // NOLINTBEGIN(cert-dcl50-cpp,*-pro-type-vararg,*-pro-bounds-array-to-pointer-decay)
  static int historyCall(void* field, HistEvent* event, int op, ...) noexcept {
    FieldHistory& called = *static_cast<FieldHistory*>(field);
    called.editor->walk.searching(called.editor->terminal->libedit());
    const bool takesNumber = op == H_SET || op == H_NEXT_EVENT ||
                             op == H_PREV_EVENT || op == H_DEL ||
                             op == H_SETSIZE || op == H_SETUNIQUE;
    std::va_list arguments;
    va_start(arguments, op);
    const int number = takesNumber ? va_arg(arguments, int) : 0;
    void* const pointer = takesNumber ? nullptr : va_arg(arguments, void*);
    va_end(arguments);
    History* const lines = called.history.get();
    return takesNumber ? history(lines, event, op, number)
                       : history(lines, event, op, pointer);
  }
  // NOLINTEND(cert-dcl50-cpp,*-pro-type-vararg,*-pro-bounds-array-to-pointer-decay)

  // Ctrl-C: the line ends, marked as taken back, with "^C" after it.
  static unsigned char takeBackCommand(EditLine* el, int /*key*/) noexcept {
    LineEditor& editor = of(el);
    editor.takenBack = true;
    editor.terminal->show("^C\n");
    return CC_NEWLINE;
  }

  // Up and Down, Ctrl-P and Ctrl-N: the line before or after in the walk
  // through the field's history, each line as it was last left in this
  // read.
  static unsigned char olderCommand(EditLine* el, int /*key*/) noexcept {
    return of(el).walkCommand(el, true);
  }
  static unsigned char newerCommand(EditLine* el, int /*key*/) noexcept {
    return of(el).walkCommand(el, false);
  }
  unsigned char walkCommand(EditLine* el, bool older) noexcept {
    try {
      return walk.step(el, older) ? CC_REFRESH : CC_ERROR;
    } catch (...) {
      callbackFailure = std::current_exception();  // see completeCommand
      return CC_EOF;
    }
  }

  // Ctrl-D: on an empty line the end of input, as at the end of a file, and
  // nothing is echoed for it (libedit's own binding writes "^D"); elsewhere
  // it deletes the character under the cursor.
  static unsigned char endOrDeleteCommand(EditLine* el, int /*key*/) noexcept {
    const LineInfo* const line = el_line(el);
    if (line->buffer == line->lastchar) {
      of(el).endTyped = true;
      return CC_EOF;
    }
    if (line->cursor == line->lastchar) {
      return CC_ERROR;
    }
    el_cursor(el, 1);
    el_deletestr(el, 1);
    return CC_REFRESH;
  }

  static unsigned char completeCommand(EditLine* el, int /*key*/) noexcept {
    LineEditor& editor = of(el);
    try {
      return editor.complete(el);
    } catch (...) {
      // Only memory running out in Tab gets here. Ends the read, which
      // hands the failure on once libedit is done.
      editor.callbackFailure = std::current_exception();
      return CC_EOF;
    }
  }

  // Tab, as recall.hpp's Tab says; libedit draws the line again.
  unsigned char complete(EditLine* el) {
    const LineInfo* const line = el_line(el);
    const std::string_view text(
        line->buffer, static_cast<std::size_t>(line->lastchar - line->buffer));
    const auto cursor = static_cast<std::size_t>(line->cursor - line->buffer);
    const TabAction action = tab.press(recall, reading, text, cursor, &today);
    switch (action.kind) {
      case TabAction::Kind::nothing:
        return CC_NORM;
      case TabAction::Kind::refused:
        return CC_ERROR;
      case TabAction::Kind::insert:
        // libedit refuses only a line past its size, as a model cannot be.
        return el_insertstr(el, action.text.c_str()) == 0 ? CC_REFRESH
                                                          : CC_ERROR;
      case TabAction::Kind::complete: {
        const LineInfoW* const wide = el_wline(el);
        el_deletestr(el, static_cast<int>(wide->cursor - wide->buffer));
        if (el_insertstr(el, action.text.c_str()) != 0) {
          return CC_ERROR;  // past libedit's size, as no stored text is
        }
        const LineInfo* const completed = el_line(el);
        tab.remember(
            {completed->buffer,
             static_cast<std::size_t>(completed->lastchar - completed->buffer)},
            static_cast<std::size_t>(completed->cursor - completed->buffer));
        return CC_REFRESH;
      }
      case TabAction::Kind::list:
        // The matches under the line; libedit then draws the prompt and the
        // line again below them.
        terminal->show(
            listOf(action.matches, terminal->width(), &Terminal::columnsOf));
        return CC_REDISPLAY;
    }
    return CC_ERROR;  // not reached: each kind returns above
  }

  struct HistoryEnd {
    void operator()(History* h) const { history_end(h); }
  };
  // A field's history, as libedit calls it through historyCall.
  struct FieldHistory {
    LineEditor* editor = nullptr;
    std::unique_ptr<History, HistoryEnd> history;
  };

  // Destroyed in reverse: the terminal ends before the histories.
  std::array<FieldHistory, fieldCount> histories;
  std::unique_ptr<Terminal> terminal;
  Signals signals{{&Terminal::putBack, &Terminal::enter}};
  TerminalKeys keys{*terminal, signals};
  KeyReader keyReader{keys, {interruptKeys.data(), interruptKeys.size()}};
  Recall recall;
  std::string promptText;
  Field reading = Field::choice;  // the field of the line being read
  SessionRules rules;
  bool takenBack = false;
  bool endTyped = false;       // the read ended by Ctrl-D on an empty line
  HistoryWalk walk;            // Up and Down in this read
  std::string quotedControls;  // the control characters this read quoted
  bool inListing = false;      // a listing is being written
  bool stopped = false;        // Ctrl-C stopped it
  char lastWritten = '\n';     // the last byte of it written
  bool ended = false;
  int error = 0;
  Tab tab;
  std::exception_ptr callbackFailure;
};

}  // namespace terminal

#endif
