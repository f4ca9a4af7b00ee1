// The Windows console as a front end: lines read in the console's own line
// editing and stored as UTF-8, the screen written in UTF-16, and Tab,
// Ctrl-C and the control keys acted on by the program, close to a terminal
// with libedit; the manual page's WINDOWS section lists where they differ.
// The keys and what a read gave are windows_console_line.hpp's, UTF-8 to
// UTF-16 and back common/utf16.hpp's.
//
// Relies on: ReadConsoleW with a CONSOLE_READCONSOLE_CONTROL, whose
// dwCtrlWakeupMask ends the read at a control key with the whole line in
// the buffer, the key at the cursor, and whose nInitialChars lets a read go
// on from text that the program wrote itself; ENABLE_PROCESSED_INPUT off
// while a line is read, so that Ctrl-C comes as the character 0x03;
// SetConsoleCtrlHandler for a Ctrl-C that comes as a signal instead, at any
// moment, passed on to a read under way with WriteConsoleInputW, under an
// SRW lock shared with the reads, and seen between the pieces of a
// listing's output; GetConsoleScreenBufferInfo,
// SetConsoleCursorPosition and FillConsoleOutputCharacterW to draw a line
// anew; WriteConsoleW; GetLocalTime for today's date. The console's code
// pages are left as they are.
#ifndef FINANCE_TRACKER_TERMINAL_WINDOWS_CONSOLE_HPP
#define FINANCE_TRACKER_TERMINAL_WINDOWS_CONSOLE_HPP

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../common/front_end.hpp"
#include "../common/text.hpp"
#include "../common/utf16.hpp"
#include "recall.hpp"
#include "session_rules.hpp"
#include "windows_console_line.hpp"

namespace terminal {

// Today's date as YYYY-MM-DD, by the local clock.
inline std::string consoleToday() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  std::array<char, 16> text{};
  const int length = std::snprintf(text.data(), text.size(), "%04u-%02u-%02u",
                                   now.wYear, now.wMonth, now.wDay);
  return {text.data(), static_cast<std::size_t>(std::max(length, 0))};
}

// Standard input and output where each is a console. Lines are read in the
// console's own line editing (the arrows, Home, End, the history), and a
// control key typed ends the read, so that Tab completes and offers what
// earlier entries had, Ctrl-C takes back the entry, Ctrl-U and Ctrl-W cut
// back the line, and the other control keys are never stored. What Ctrl-C
// and the end of input mean is SessionRules' to say.
class WindowsConsole final : public FrontEnd {
 public:
  // The console, where standard input or output is one; nullptr otherwise.
  // Either way a Ctrl-C is the program's from now on: with no line read
  // here, it ends the run as Windows ends a program at Ctrl-C, whatever
  // the console host's own handler would do (Wine's ends it with status 0
  // when input is a file).
  static std::unique_ptr<WindowsConsole> open() {
    HANDLE standardInput = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE standardOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    const bool inputConsole = GetConsoleMode(standardInput, &mode) != 0;
    const bool outputConsole = GetConsoleMode(standardOutput, &mode) != 0;
    if (!inputConsole && !outputConsole) {
      SetConsoleCtrlHandler(&WindowsConsole::onControl, TRUE);
      return nullptr;
    }
    std::unique_ptr<WindowsConsole> console(new WindowsConsole);
    console->input = inputConsole ? standardInput : nullptr;
    console->output = outputConsole ? standardOutput : nullptr;
    consoleInput.store(console->input);
    console->handling =
        SetConsoleCtrlHandler(&WindowsConsole::onControl, TRUE) != 0;
    return console;
  }

  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;
  WindowsConsole(WindowsConsole&&) = delete;
  WindowsConsole& operator=(WindowsConsole&&) = delete;
  ~WindowsConsole() override {
    if (output != nullptr) {
      show(writer.finish());
    }
    if (handling) {
      SetConsoleCtrlHandler(&WindowsConsole::onControl, FALSE);
    }
  }

  bool readsLines() const override { return input != nullptr; }

  bool write(std::string_view block) override {
    if (listingNow.load()) {
      return writeListing(block);
    }
    if (output == nullptr) {
      return writeStandardOutput(block);
    }
    return show(writer.convert(block));
  }

  TypedLine readLine(Field field, std::string_view prompt) override {
    reading = field;
    rules.reading(field);
    tab.reset();
    if (ended || !showText(prompt)) {
      ended = true;
      return {};
    }
    std::wstring line;  // what the next read starts from
    bool endAtEnter = false;
    for (;;) {
      const std::optional<ConsoleLine> got = readOnce(line);
      if (!got) {
        ended = true;
        return {};
      }
      const std::wstring whole = got->before + got->after;
      switch (actionOf(*got, endAtEnter)) {
        case ConsoleKey::enter:
          if (holdsControl(toUtf8(whole))) {
            // Nothing on the console quotes a key: the line is asked again.
            showText(controlNotice);
            showText(prompt);
            rules.reading(field);
            line.clear();
            continue;
          }
          return handOver(field, whole);
        case ConsoleKey::ctrlC:
          if (!interrupt(*got, whole, prompt)) {
            return {Outcome::takenBack, {}};
          }
          line.clear();
          endAtEnter = false;
          continue;
        case ConsoleKey::ctrlD:
          if (endsInput(ConsoleKey::ctrlD, prompt)) {
            return {};
          }
          continue;
        case ConsoleKey::ctrlZ:  // the first half of the end of input
          showText("^Z");
          endAtEnter = true;
          continue;
        case endOfInputByCtrlZ:  // the console wrote Enter's line end
          if (endsInput(endOfInputByCtrlZ, prompt)) {
            return {};
          }
          line.clear();
          endAtEnter = false;
          continue;
        case ConsoleKey::tab:
          line = complete(*got, prompt);
          continue;
        case ConsoleKey::ctrlU:  // cut back to the start
          line = redraw(*got, got->after);
          continue;
        case ConsoleKey::ctrlW:  // cut the word before the cursor
          line = redraw(*got, withoutWordBefore(got->before) + got->after);
          continue;
        case ConsoleKey::ctrlK:  // cut to the end
          line = redraw(*got, got->before);
          continue;
        case ConsoleKey::escape:  // clear the line, as the console does
          line = redraw(*got, {});
          continue;
        case ConsoleKey::dropped:
        default:  // any other control key
          line = dropKey(*got, whole);
          continue;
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

  // The lines typed ahead of the refused one go, so that none of them is
  // taken for the field asked next.
  void refused() override {
    if (input != nullptr) {
      showText(droppedLinesNotice(dropTypedAhead(input)));
    }
  }

  // A Ctrl-C from now until listed() stops the listing; one noted since
  // the last read stops it before it begins.
  void listing() override {
    const Guard guard;
    if (interrupted.exchange(false)) {
      stopListing.store(true);
    }
    listingNow.store(true);
    lineOpen = false;
  }

  // A listing that a Ctrl-C stopped ends its last line, and the lines
  // typed ahead go, as at any take-back.
  bool listed() override {
    std::size_t dropped = 0;
    bool stopped = false;
    {
      const Guard guard;
      listingNow.store(false);
      stopped = stopListing.exchange(false);
      if (stopped) {
        interrupted.store(false);  // a Ctrl-C more stopped it as well
        dropped = dropTypedAhead(input);
      }
    }
    if (stopped) {
      writer.finish();  // a character cut short is dropped with the rest
      if (lineOpen) {
        showText("\n");
      }
      showText(droppedLinesNotice(dropped));
    }
    return stopped;
  }

  int failure() const override { return error; }

 private:
  WindowsConsole() = default;

  // The line typed, for the program.
  TypedLine handOver(Field field, const std::wstring& whole) {
    typedLine = toUtf8(whole);
    if (!typedLine.empty()) {
      recall.typed(field);
    }
    typedLine += '\n';
    return {Outcome::read, typedLine};
  }

  // A key that does nothing here is dropped: the line is drawn again
  // without it. Returns the line.
  std::wstring dropKey(const ConsoleLine& got, const std::wstring& whole) {
    return output != nullptr ? redraw(got, whole) : whole;
  }

  // One read of a line, from `initial` (already on the screen before the
  // cursor), in the console's line editing; nullopt at the end of input or
  // on a failure. A Ctrl-C that came since the last read, or during this
  // one, ends it as the key, with what was typed ahead dropped. The
  // console's modes are as they were once it returns.
  std::optional<ConsoleLine> readOnce(const std::wstring& initial) {
    // Without the console as output, nothing can be drawn again: the line
    // is read as the console gives it, with only the keys that the session
    // rules act on ending the read.
    const ULONG mask = output != nullptr ? wakeKeys : endKeys;
    DWORD mode = 0;
    GetConsoleMode(input, &mode);
    const DWORD lineMode = (mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT) &
                           ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT);
    {
      const Guard guard;
      if (interrupted.exchange(false)) {
        return interruption(initial);
      }
      modeBefore.store(mode);
      SetConsoleMode(input, lineMode);
      readingNow.store(true);
    }
    const std::optional<std::wstring> text = readConsole(initial, mask);
    const Guard guard;
    SetConsoleMode(input, mode);
    readingNow.store(false);
    if (!text) {
      error = EIO;
      return std::nullopt;
    }
    if (text->empty()) {
      return std::nullopt;
    }
    ConsoleLine got = lineOf(*text, mask);
    // A line ended by Enter was typed before the Ctrl-C, if one came: it is
    // handed over, and the Ctrl-C acts at the next read.
    if (got.key != ConsoleKey::enter && interrupted.exchange(false)) {
      got.key = ConsoleKey::ctrlC;
    }
    if (got.key == ConsoleKey::ctrlC) {
      got.dropped = dropTypedAhead(input);
    }
    return got;
  }

  // A Ctrl-C that came between reads, on the line as it stands.
  ConsoleLine interruption(const std::wstring& line) const {
    ConsoleLine got;
    got.before = line;
    got.key = ConsoleKey::ctrlC;
    placeStart(got);
    got.dropped = dropTypedAhead(input);
    return got;
  }

  // The characters of one line: up to its CR LF, or to the key that ended
  // the read. Nullopt on a failure.
  std::optional<std::wstring> readConsole(const std::wstring& initial,
                                          ULONG mask) const {
    std::wstring text = initial;
    std::size_t filled = 0;  // what the reads gave so far
    for (bool first = true;; first = false) {
      text.resize(std::max<std::size_t>(text.size(), filled) + 4096);
      CONSOLE_READCONSOLE_CONTROL control{};
      control.nLength = sizeof control;
      control.nInitialChars = first ? static_cast<ULONG>(initial.size()) : 0;
      control.dwCtrlWakeupMask = mask;
      DWORD count = 0;
      if (ReadConsoleW(input, text.data() + filled,
                       static_cast<DWORD>(text.size() - filled), &count,
                       &control) == 0) {
        if (GetLastError() != ERROR_OPERATION_ABORTED) {
          return std::nullopt;
        }
        // Windows ends a read that Ctrl-C interrupts so: as the key.
        text.resize(std::max(filled, initial.size()));
        text += ConsoleKey::ctrlC;
        return text;
      }
      filled += count;  // the first read's count holds the initial text
      const std::wstring_view got(text.data(), filled);
      const bool done = count == 0 || (got.size() >= 2 &&
                                       got.substr(got.size() - 2) == L"\r\n");
      if (done || std::any_of(got.begin(), got.end(),
                              [mask](wchar_t c) { return wakes(c, mask); })) {
        text.resize(filled);
        return text;
      }
    }
  }

  // What a line read says: the line, and the key that ended it.
  ConsoleLine lineOf(std::wstring text, ULONG mask) const {
    ConsoleLine got;
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, L"\r\n") == 0) {
      text.resize(text.size() - 2);
      got.before = text;
      return got;
    }
    const auto key = std::find_if(text.begin(), text.end(),
                                  [mask](wchar_t c) { return wakes(c, mask); });
    got.key = key == text.end() ? ConsoleKey::enter : *key;
    got.before.assign(text.begin(), key);
    got.after.assign(key == text.end() ? key : key + 1, text.end());
    placeStart(got);
    return got;
  }

  // Where the line starts: the cursor, back by what is before it.
  void placeStart(ConsoleLine& got) const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(output, &info);
    const SHORT width = std::max<SHORT>(info.dwSize.X, 1);
    const long start = static_cast<long>(info.dwCursorPosition.Y) * width +
                       info.dwCursorPosition.X -
                       static_cast<long>(cells(got.before));
    got.startRow = static_cast<SHORT>(std::max(start, 0L) / width);
    got.startColumn = static_cast<SHORT>(std::max(start, 0L) % width);
  }

  // The line drawn anew as `text`, from where it starts, with what is left
  // of the old one cleared; the cursor ends after it, where the next read
  // goes on. Returns `text`.
  std::wstring redraw(const ConsoleLine& got, const std::wstring& text) {
    const COORD start = {got.startColumn, got.startRow};
    SetConsoleCursorPosition(output, start);
    show(text);
    const std::size_t old = cells(got.before) + cells(got.after);
    const std::size_t now = cells(text);
    if (old > now) {
      CONSOLE_SCREEN_BUFFER_INFO info{};
      GetConsoleScreenBufferInfo(output, &info);
      DWORD written = 0;
      FillConsoleOutputCharacterW(output, L' ', static_cast<DWORD>(old - now),
                                  info.dwCursorPosition, &written);
    }
    return text;
  }

  // Ctrl-C: "^C" after the whole line, then what it dropped; then as the
  // rules mean it, the entry taken back, the prompt again after the line
  // taken back or the warning, or the run ended. True when the read goes
  // on.
  bool interrupt(const ConsoleLine& got, const std::wstring& whole,
                 std::string_view prompt) {
    const Meaning meaning = rules.meaningOf(Press::interrupt, whole.empty());
    if (output != nullptr) {
      redraw(got, whole);
    }
    showText("^C\n");
    showText(droppedLinesNotice(got.dropped));
    if (meaning == Meaning::endByInterrupt) {
      ExitProcess(STATUS_CONTROL_C_EXIT);  // as a Ctrl-C ends a program
    }
    if (meaning == Meaning::takeBackEntry) {
      return false;
    }
    if (meaning == Meaning::warn) {
      showText(pressAgainNotice("Ctrl-C"));
    }
    showText(prompt);  // one row, as the reads hand it over
    return true;
  }

  // The end of input typed, by Ctrl-D or by Ctrl-Z then Enter (`key`):
  // true when it ends the run; otherwise the warning and the prompt again.
  // What follows has a row of its own; the console wrote Enter's line end
  // on its screen, which is not where the dialogue goes when standard
  // output is redirected.
  bool endsInput(wchar_t key, std::string_view prompt) {
    const Meaning meaning = rules.meaningOf(Press::endOfInput, true);
    const bool byCtrlD = key == ConsoleKey::ctrlD;
    if (byCtrlD || output == nullptr) {
      showText("\n");
    }
    if (meaning != Meaning::warn) {
      ended = true;
      return true;
    }
    showText(pressAgainNotice(byCtrlD ? "Ctrl-D" : "Ctrl-Z then Enter"));
    showText(prompt);
    return false;
  }

  // A block of a listing, in pieces small enough that a Ctrl-C stops it
  // at once; once one has, the rest goes unwritten, as do the blocks after
  // it until listed().
  bool writeListing(std::string_view block) {
    if (output != nullptr) {
      return show(writer.convert(block), true);
    }
    constexpr std::size_t piece = std::size_t{1} << 16U;
    while (!block.empty() && !stopListing.load()) {
      const std::string_view part = block.substr(0, piece);
      if (!writeStandardOutput(part)) {
        return false;
      }
      lineOpen = part.back() != '\n';
      block.remove_prefix(part.size());
    }
    return true;
  }

  // Tab, as recall.hpp's Tab says; the line is drawn again with the cursor
  // at its end, where the next read goes on. Returns the line it starts
  // from.
  std::wstring complete(const ConsoleLine& got, std::string_view prompt) {
    const std::wstring whole = got.before + got.after;
    const std::string line = toUtf8(whole);
    const TabAction action = tab.press(
        recall, reading, line, toUtf8(got.before).size(), &consoleToday);
    std::wstring next = whole;
    if (action.kind == TabAction::Kind::insert) {
      next = toUtf16(action.text);
    } else if (action.kind == TabAction::Kind::complete) {
      next = toUtf16(action.text) + got.after;
    }
    redraw(got, next);
    const std::string shown = toUtf8(next);
    tab.remember(shown, shown.size());
    if (action.kind == TabAction::Kind::list) {
      CONSOLE_SCREEN_BUFFER_INFO info{};
      GetConsoleScreenBufferInfo(output, &info);
      const int columns = info.srWindow.Right - info.srWindow.Left + 1;
      const auto width = static_cast<std::size_t>(std::max(columns, 1));
      showText(listOf(action.matches, width, &consoleColumnsOf));
      showText(prompt);
      show(next);
    }
    return next;
  }

  // The cells that UTF-16 text takes in the console.
  static std::size_t cells(std::wstring_view text) {
    return consoleColumnsOf(toUtf8(text));
  }

  // UTF-8 text on the screen, or on standard output where that is no
  // console.
  bool showText(std::string_view text) {
    return output != nullptr ? show(writer.convert(text))
                             : writeStandardOutput(text);
  }

  // Text on the console; with `listing`, in smaller pieces, until a Ctrl-C
  // stops the listing.
  bool show(std::wstring_view text, bool listing = false) {
    const std::size_t most = listing ? 1U << 11U : 1U << 14U;
    while (!text.empty()) {
      if (listing && stopListing.load()) {
        return true;
      }
      DWORD written = 0;
      std::size_t piece = std::min<std::size_t>(text.size(), most);
      if (piece < text.size() && text[piece - 1] >= 0xd800 &&
          text[piece - 1] <= 0xdbff) {
        --piece;  // a pair goes out whole
      }
      const auto count = static_cast<DWORD>(piece);
      if (WriteConsoleW(output, text.data(), count, &written, nullptr) == 0 ||
          written == 0) {
        errno = EIO;
        return false;
      }
      lineOpen = text[written - 1] != L'\n';
      text.remove_prefix(written);
    }
    return true;
  }

  // Ctrl-C, where lines are read here, is noted for the read under way or
  // the next one, and passed on to a read under way as the key, to end it
  // at once; during a listing it stops the listing. With no line read
  // here it ends the program, as Windows' own handler does. Any other
  // event ends the program, the console's mode first put back if a line is
  // read. The handler runs on a thread of its own, and touches only what
  // is static here, under the lock.
  static BOOL WINAPI onControl(DWORD event) {
    const Guard guard;
    HANDLE console = consoleInput.load();
    if (event != CTRL_C_EVENT) {
      if (readingNow.load()) {
        SetConsoleMode(console, modeBefore.load());
      }
      return FALSE;
    }
    if (console == nullptr) {
      ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    if (listingNow.load()) {
      stopListing.store(true);
      return TRUE;
    }
    interrupted.store(true);
    if (readingNow.load()) {
      passOn(console);
    }
    return TRUE;
  }

  // The Ctrl-C key events that end a read, written into the console's
  // input; the read has the console in a mode where they are no signal.
  static void passOn(HANDLE console) {
    std::array<INPUT_RECORD, 2> records{};
    for (std::size_t i = 0; i < records.size(); ++i) {
      records[i].EventType = KEY_EVENT;
      KEY_EVENT_RECORD& key =
          records[i].Event.KeyEvent;  // NOLINT(*-pro-type-union-access)
      key.bKeyDown = i == 0 ? TRUE : FALSE;
      key.wRepeatCount = 1;
      key.wVirtualKeyCode = 'C';
      key.wVirtualScanCode = passedOnScanCode;
      // NOLINTNEXTLINE(*-pro-type-union-access)
      key.uChar.UnicodeChar = ConsoleKey::ctrlC;
      key.dwControlKeyState = LEFT_CTRL_PRESSED;
    }
    DWORD written = 0;
    WriteConsoleInputW(console, records.data(),
                       static_cast<DWORD>(records.size()), &written);
  }

  // The lock that the handler and the reads share: a Ctrl-C is noted and
  // passed on as one step, and a read takes the note and drops what is
  // typed ahead, the key passed on included, as one step, so that no key
  // passed on outlives its note. The console's mode changes under it, so
  // that the key is passed on only while it is no signal.
  class Guard {
   public:
    Guard() { AcquireSRWLockExclusive(&lock); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard(Guard&&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() { ReleaseSRWLockExclusive(&lock); }
  };

  // What the handler uses: the console's input, whether a Ctrl-C came that
  // no read has acted on, whether a line is read and the input's mode
  // before the read, whether a listing is written and whether a Ctrl-C
  // stopped it.
  // NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
  static inline SRWLOCK lock = SRWLOCK_INIT;
  static inline std::atomic<HANDLE> consoleInput{nullptr};
  static inline std::atomic<bool> interrupted{false};
  static inline std::atomic<bool> readingNow{false};
  static inline std::atomic<DWORD> modeBefore{0};
  static inline std::atomic<bool> listingNow{false};
  static inline std::atomic<bool> stopListing{false};
  // NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

  HANDLE input = nullptr;   // standard input, where it is a console
  HANDLE output = nullptr;  // standard output, where it is a console
  bool handling = false;    // the handler is set: Ctrl-C is the program's
  Utf16Writer writer;
  Recall recall;
  Field reading = Field::choice;
  std::string typedLine;  // the line handed over last
  Tab tab;
  SessionRules rules;
  bool lineOpen = false;  // what a listing wrote last ends short of a line
  bool ended = false;
  int error = 0;
};

}  // namespace terminal

#endif
