// The Windows console's keys as a read of a line gives them, what the read
// gave (ConsoleLine), and what the key that ended it does; with the cuts
// that the keys make in the line, and the keys typed ahead dropped.
//
// Relies on ReadConsoleW's CONSOLE_READCONSOLE_CONTROL, whose
// dwCtrlWakeupMask (wakeKeys here) ends the read at a control key, and on
// the console's own line editing for Backspace and Enter; on
// GetNumberOfConsoleInputEvents and ReadConsoleInputW to drop the keys
// typed ahead. SHORT, WORD and ULONG are the console's types.
#ifndef FINANCE_TRACKER_TERMINAL_WINDOWS_CONSOLE_LINE_HPP
#define FINANCE_TRACKER_TERMINAL_WINDOWS_CONSOLE_LINE_HPP

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace terminal {

// The keys that a read acts on, as the console gives them.
struct ConsoleKey {
  static constexpr wchar_t ctrlC = 0x03;
  static constexpr wchar_t ctrlD = 0x04;
  static constexpr wchar_t backspace = 0x08;
  static constexpr wchar_t tab = 0x09;
  static constexpr wchar_t lineFeed = 0x0a;
  static constexpr wchar_t ctrlK = 0x0b;
  static constexpr wchar_t enter = 0x0d;
  static constexpr wchar_t ctrlU = 0x15;
  static constexpr wchar_t ctrlW = 0x17;
  static constexpr wchar_t ctrlZ = 0x1a;
  static constexpr wchar_t escape = 0x1b;
  static constexpr wchar_t del = 0x7f;
  static constexpr wchar_t dropped = 0;  // a key that does nothing here
};

// What a read gave: the line up to the cursor and after it, and the key
// that ended it, Enter included; where the line starts on the screen; and,
// after a Ctrl-C, how many lines typed ahead it dropped.
struct ConsoleLine {
  std::wstring before;
  std::wstring after;
  wchar_t key = ConsoleKey::enter;
  SHORT startColumn = 0;
  SHORT startRow = 0;
  std::size_t dropped = 0;
};

// The keys that end a read: the controls, but Backspace, Enter and the
// line end, which the console's editing takes.
inline constexpr ULONG wakeKeys =
    0xfffffffeUL &
    ~((1UL << ConsoleKey::backspace) | (1UL << ConsoleKey::lineFeed) |
      (1UL << ConsoleKey::enter));

// The keys that end a read where the program cannot draw the line again
// (standard output is no console): those that the session's rules act on.
// The other control keys go into the line as the console gives them.
inline constexpr ULONG endKeys = (1UL << ConsoleKey::ctrlC) |
                                 (1UL << ConsoleKey::ctrlD) |
                                 (1UL << ConsoleKey::ctrlZ);

// What Ctrl-W leaves of the line before the cursor: the word there cut,
// with the blanks after it.
inline std::wstring withoutWordBefore(std::wstring text) {
  while (!text.empty() && text.back() == L' ') {
    text.pop_back();
  }
  while (!text.empty() && text.back() != L' ') {
    text.pop_back();
  }
  return text;
}

// Whether a key typed ends the read at once, under `mask`.
inline bool wakes(wchar_t c, ULONG mask) {
  return c < 0x20 && ((mask >> c) & 1U) != 0;
}

// What Enter after Ctrl-Z at the start of a line means.
inline constexpr wchar_t endOfInputByCtrlZ = 0xffff;

// What the key that ended a read does: Ctrl-D, and Ctrl-Z then Enter,
// end the input only at the start of the line; elsewhere Ctrl-D and Ctrl-Z
// are control keys like the others, which are dropped.
inline wchar_t actionOf(const ConsoleLine& got, bool afterCtrlZ) {
  const bool empty = got.before.empty() && got.after.empty();
  switch (got.key) {
    case ConsoleKey::enter:
      return afterCtrlZ ||
                     (!got.before.empty() && got.before[0] == ConsoleKey::ctrlZ)
                 ? endOfInputByCtrlZ
                 : ConsoleKey::enter;
    case ConsoleKey::ctrlD:
    case ConsoleKey::ctrlZ:
      return empty ? got.key : ConsoleKey::dropped;
    default:
      return got.key;
  }
}

// The Ctrl-C that the program's handler passes on to a read is this key
// event; a Windows key sends no scan code this high, so that it is told
// apart from the keys.
inline constexpr WORD passedOnScanCode = 0xffff;

// Every key typed ahead and not read yet leaves the console's input.
// Returns how many lines went: each whose Enter went with it; a Ctrl-C
// passed on by the handler is no key typed.
inline std::size_t dropTypedAhead(HANDLE from) {
  std::size_t lines = 0;
  DWORD count = 0;
  while (GetNumberOfConsoleInputEvents(from, &count) != 0 && count > 0) {
    std::vector<INPUT_RECORD> records(count);
    DWORD taken = 0;
    if (ReadConsoleInputW(from, records.data(), count, &taken) == 0) {
      break;
    }
    records.resize(taken);
    for (const INPUT_RECORD& record : records) {
      // The console's records are C unions.
      // NOLINTNEXTLINE(*-pro-type-union-access)
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      if (record.EventType == KEY_EVENT && key.bKeyDown != FALSE &&
          key.wVirtualScanCode != passedOnScanCode &&
          key.uChar.UnicodeChar ==  // NOLINT(*-pro-type-union-access)
              ConsoleKey::enter) {
        lines += key.wRepeatCount;
      }
    }
  }
  return lines;
}

}  // namespace terminal

#endif
