// The keys: what the terminal sends, read a character at a time for
// libedit, and each key that comes as an escape sequence handed on as the
// one character bound to its action.
//
// Relies on these sequences: CSI (ESC [) with parameters and a final: the
// arrows A to D and Home H and End F, with xterm's modifiers as the second
// parameter; the keys numbered before a ~ (1 and 7 Home, 4 and 8 End, 3
// Delete); rxvt's finals $, ^ and @ for Shift, Ctrl and both, and its
// Shift-arrows a to d; the Linux console's F1 to F5 as ESC [ [ and a letter.
// SS3 (ESC O): the arrows, Home and End in application mode, rxvt's
// Ctrl-arrows a to d, and the number pad (p to y, j to o, M, X). ESC and a
// key for Alt with it, and ESC ESC for Alt with a sequence (rxvt). Bytes are
// decoded by the locale with mbrtowc, and the reader waits with pselect, so
// that the caught signals come in only there (signals.hpp); it acts on each
// on the terminal (terminal.hpp) before it reads on. libedit looks a
// character below 256 up in its key bindings, where one above is typed as
// text.
#ifndef FINANCE_TRACKER_TERMINAL_KEYS_HPP
#define FINANCE_TRACKER_TERMINAL_KEYS_HPP

#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <cwchar>
#include <optional>
#include <string_view>
#include <utility>

#include "signals.hpp"
#include "terminal.hpp"

namespace terminal {

// What a key does, as the reader hands it on: a C1 control, bound to the
// action's libedit function at the start. Nobody types C1 controls, so the
// reader drops those that come from the terminal.
enum class Action : wchar_t {
  home = L'\x80',
  end,
  left,
  right,
  up,
  down,
  deleteNext,
  wordLeft,
  wordRight,
  deleteWord,
  deleteWordBefore,
  capitalize,
  lowerCase,
  upperCase,
  searchBack,
  searchForward,
  none,      // nothing happens, but a search ends
  takeBack,  // Ctrl-C: the line taken back
};

// The character that the reader hands libedit for an action.
constexpr wchar_t keyOf(Action action) { return static_cast<wchar_t>(action); }

constexpr bool isC1(wchar_t character) {
  return character >= L'\x80' && character <= L'\x9f';
}

// libedit's functions for the actions; takeBack is the editor's own.
inline constexpr std::array<std::pair<Action, const wchar_t*>, 17>
    boundFunctions = {{
        {Action::home, L"ed-move-to-beg"},
        {Action::end, L"ed-move-to-end"},
        {Action::left, L"ed-prev-char"},
        {Action::right, L"ed-next-char"},
        {Action::up, L"ed-prev-history"},
        {Action::down, L"ed-next-history"},
        {Action::deleteNext, L"ed-delete-next-char"},
        {Action::wordLeft, L"ed-prev-word"},
        {Action::wordRight, L"em-next-word"},
        {Action::deleteWord, L"em-delete-next-word"},
        {Action::deleteWordBefore, L"ed-delete-prev-word"},
        {Action::capitalize, L"em-capitol-case"},
        {Action::lowerCase, L"em-lower-case"},
        {Action::upperCase, L"em-upper-case"},
        {Action::searchBack, L"ed-search-prev-history"},
        {Action::searchForward, L"ed-search-next-history"},
        {Action::none, L"ed-ignore"},
    }};

// The number in place `index` of a sequence's parameters, which ';'
// parts; nullopt when it is not there.
inline std::optional<int> parameter(std::wstring_view parameters,
                                    std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t part = parameters.find(L';');
    if (part == std::wstring_view::npos) {
      return std::nullopt;
    }
    parameters.remove_prefix(part + 1);
  }
  int number = 0;
  bool digits = false;
  for (const wchar_t c : parameters.substr(0, parameters.find(L';'))) {
    if (c < L'0' || c > L'9' || number > 9999) {
      return std::nullopt;
    }
    number = number * 10 + static_cast<int>(c - L'0');
    digits = true;
  }
  return digits ? std::optional(number) : std::nullopt;
}

// xterm's modifiers: one more than the sum of Shift 1, Alt 2, Ctrl 4 and
// Meta 8. Ctrl, Alt or Meta make an arrow move by a word.
inline bool byWord(int modifiers) { return ((modifiers - 1) & 14) != 0; }

// Up, Down, Right and Left, sent with the finals A to D (or a to d), as
// `offset` from the first.
inline wchar_t arrowKey(std::size_t offset, bool word) {
  constexpr std::array<Action, 4> moves = {Action::up, Action::down,
                                           Action::right, Action::left};
  constexpr std::array<Action, 4> wordMoves = {
      Action::up, Action::down, Action::wordRight, Action::wordLeft};
  return keyOf((word ? wordMoves : moves)[offset]);
}

// ESC [ parameters final: the arrows and Home and End, with xterm's
// modifiers as the second parameter, and the keys numbered before a ~.
// rxvt sends Shift, Ctrl and both with the finals $, ^ and @ in place of
// ~, and its Shift-arrows as a to d. The rest, PageUp, PageDown, Insert
// and the function keys among them, have no action.
inline wchar_t csiKey(std::wstring_view parameters, wchar_t final, bool alt) {
  const int modifiers = parameter(parameters, 1).value_or(1);
  const bool control =
      ((modifiers - 1) & 4) != 0 || final == L'^' || final == L'@';
  if (final >= L'A' && final <= L'D') {
    return arrowKey(static_cast<std::size_t>(final - L'A'),
                    alt || byWord(modifiers));
  }
  if (final >= L'a' && final <= L'd') {
    return arrowKey(static_cast<std::size_t>(final - L'a'), alt);
  }
  if (final == L'H') {
    return keyOf(Action::home);
  }
  if (final == L'F') {
    return keyOf(Action::end);
  }
  if (final != L'~' && final != L'$' && final != L'^' && final != L'@') {
    return keyOf(Action::none);
  }
  switch (parameter(parameters, 0).value_or(0)) {
    case 1:
    case 7:
      return keyOf(Action::home);
    case 4:
    case 8:
      return keyOf(Action::end);
    case 3:
      return keyOf(control ? Action::deleteWord : Action::deleteNext);
    default:
      return keyOf(Action::none);
  }
}

// ESC O modifiers final: the arrows, Home and End in the cursor keys'
// application mode, rxvt's Ctrl-arrows as a to d, and the number pad in its
// application mode, which types its digit or sign, and whose Enter ends the
// line (amounts are typed there).
inline wchar_t ss3Key(std::wstring_view modifiers, wchar_t final, bool alt) {
  constexpr std::wstring_view pad = L"*+,-./";  // the finals j to o
  if (final >= L'A' && final <= L'D') {
    return arrowKey(static_cast<std::size_t>(final - L'A'),
                    alt || byWord(parameter(modifiers, 0).value_or(1)));
  }
  if (final >= L'a' && final <= L'd') {
    return arrowKey(static_cast<std::size_t>(final - L'a'), true);
  }
  if (final >= L'p' && final <= L'y') {
    return static_cast<wchar_t>(final - L'p' + L'0');
  }
  if (final >= L'j' && final <= L'o') {
    return pad[static_cast<std::size_t>(final - L'j')];
  }
  switch (final) {
    case L'H':
      return keyOf(Action::home);
    case L'F':
      return keyOf(Action::end);
    case L'M':
      return L'\r';  // Enter
    case L'X':
      return L'=';
    default:
      return keyOf(Action::none);
  }
}

// Alt with a key, sent as ESC and the key: the actions of libedit's emacs
// keys for ESC and a key that edit the line, a letter in either case.
inline wchar_t altKey(wchar_t key) {
  constexpr std::array<std::pair<wchar_t, Action>, 10> actions = {{
      {L'b', Action::wordLeft},
      {L'f', Action::wordRight},
      {L'd', Action::deleteWord},
      {L'\x7f', Action::deleteWordBefore},  // Backspace
      {L'\b', Action::deleteWordBefore},
      {L'c', Action::capitalize},
      {L'l', Action::lowerCase},
      {L'u', Action::upperCase},
      {L'p', Action::searchBack},
      {L'n', Action::searchForward},
  }};
  const wchar_t lower = key >= L'A' && key <= L'Z'
                            ? static_cast<wchar_t>(key - L'A' + L'a')
                            : key;
  const auto* const found = std::find_if(
      actions.begin(), actions.end(),
      [lower](const auto& action) { return action.first == lower; });
  return keyOf(found != actions.end() ? found->second : Action::none);
}

// One character at a time for libedit. Bytes are decoded by the locale as
// libedit's own reader does, a byte that cannot begin or go on a character
// dropped. A key that sends an escape sequence is read whole and handed on
// as the one character bound to its action, or dropped when it has none; so
// nothing of its code is typed, and a Ctrl-R search ends at it and leaves
// the action to be done. The caught signals come in only while the reader
// waits for a byte; it acts on each before it reads on.
class KeyReader {
 public:
  // Ctrl-C is handed on as `interruptKeys`.
  KeyReader(Terminal& opened, Signals& caught, std::wstring_view interruptKeys)
      : terminal(opened), signals(caught), interrupt(interruptKeys) {}

  // The next character for libedit: 1 with it, 0 at the end of input, -1 on
  // a failure. The end and a failure come when the terminal is gone (with
  // SIGHUP ignored, since SIGHUP would end the program first).
  int next(wchar_t& character) {
    quoted = false;
    for (;;) {
      if (!queued.empty()) {
        character = queued.front();
        queued.remove_prefix(1);
        return 1;
      }
      const Arrival arrival = await(character, nullptr);
      if (arrival == Arrival::interrupt) {
        continue;
      }
      if (arrival != Arrival::character) {
        return arrival == Arrival::end ? 0 : -1;
      }
      if (literal) {
        literal = false;
        quoted = true;
        return 1;  // after Ctrl-V, the character as it is
      }
      literal = character == quotedInsert;
      if (character == escape) {
        character = afterEscape();
        return 1;
      }
      if (!isC1(character)) {
        return 1;
      }
    }
  }

  // Whether the character read last came after Ctrl-V, to be typed as it is.
  bool lastWasQuoted() const { return quoted; }

  // Drops what the reader holds of keys not handed on yet: a key read past
  // a sequence's end, and a Ctrl-V's hold on the next. True when that key
  // ended a line.
  bool dropHeld() {
    literal = false;
    const std::optional<wchar_t> held = std::exchange(pushedBack, std::nullopt);
    return held.has_value() && (*held == L'\r' || *held == L'\n');
  }

 private:
  static constexpr wchar_t escape = L'\x1b';
  static constexpr wchar_t quotedInsert = L'\x16';  // Ctrl-V
  // How long the rest of a sequence may take to come after its ESC. A lone
  // ESC, the Escape key, does nothing; another key within this time is
  // that key with Alt, as in Emacs.
  static constexpr timespec sequenceWait = {0, 200'000'000};
  static constexpr std::size_t longestParameters = 16;

  // What a wait for the next character ended with.
  enum class Arrival { character, timedOut, interrupt, end, failure };

  // The next character typed, waited for at most `wait`, or as long as it
  // takes when that is nullptr.
  Arrival await(wchar_t& character, const timespec* wait) {
    if (pushedBack) {
      character = *std::exchange(pushedBack, std::nullopt);
      return Arrival::character;
    }
    Decoding decoding;
    for (;;) {
      char byte = 0;
      const Arrival arrival = awaitByte(byte, wait);
      if (arrival != Arrival::character) {
        return arrival;
      }
      if (decoding.take(byte, character)) {
        return Arrival::character;
      }
    }
  }

  // The next byte typed, as `await` waits for it; signals are acted on
  // first.
  Arrival awaitByte(char& byte, const timespec* wait) {
    for (;;) {
      if (actOnSignals() || signals.takePendingInterrupt()) {
        queued = interrupt;
        return Arrival::interrupt;
      }
      const int keyboard = terminal.keyboard();
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(keyboard, &ready);
      const int waited = pselect(keyboard + 1, &ready, nullptr, nullptr, wait,
                                 signals.waitMask());
      if (waited == 0) {
        return Arrival::timedOut;
      }
      // The keys typed after a Ctrl-C wake the wait as the signal comes,
      // and would keep it out: it is taken first, and they are dropped.
      if (waited > 0 && signals.takePendingInterrupt()) {
        queued = interrupt;
        return Arrival::interrupt;
      }
      const ssize_t count = waited > 0 ? ::read(keyboard, &byte, 1) : -1;
      if (count >= 0) {
        return count > 0 ? Arrival::character : Arrival::end;
      }
      // EAGAIN: what the wait saw was dropped since, by Ctrl-C.
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        return Arrival::failure;  // as the terminal goes: see next
      }
    }
  }

  // Acts on the signals noted since the last call: Ctrl-\, Ctrl-Z, a
  // hang-up or a kill do what they do by default, with the terminal put
  // back first; after fg, or at a new window size, the line is drawn again,
  // once for each continuation. True when Ctrl-C came, which is handed on.
  bool actOnSignals() {
    bool interrupted = false;
    bool drawAgain = false;
    while (const std::optional<int> signal = Signals::takeNoted()) {
      if (*signal == SIGINT) {
        interrupted = true;
      } else if (*signal == SIGWINCH) {
        drawAgain = true;
      } else if (*signal == SIGCONT) {
        // Stopped by someone else: whoever had the terminal meanwhile may
        // have set it their way.
        terminal.takeAgain();
        drawAgain = true;
      } else {
        terminal.release();
        signals.actByDefault(*signal);
        // Back from the stop, whose continuation is spent: the terminal is
        // taken before the line is drawn.
        terminal.take();
        drawAgain = true;
      }
    }
    if (drawAgain) {
      terminal.redraw();
    }
    return interrupted;
  }

  // A character decoded by the locale, a byte at a time.
  struct Decoding {
    std::mbstate_t state{};
    bool inCharacter = false;

    // Takes one byte into the character; true once it is whole.
    bool take(char byte, wchar_t& character) {
      std::size_t length = std::mbrtowc(&character, &byte, 1, &state);
      if (length == static_cast<std::size_t>(-1) && inCharacter) {
        state = std::mbstate_t{};  // the byte may begin a character anew
        length = std::mbrtowc(&character, &byte, 1, &state);
      }
      inCharacter = length == static_cast<std::size_t>(-2);
      if (length == static_cast<std::size_t>(-1)) {
        state = std::mbstate_t{};
        return false;
      }
      return !inCharacter;
    }
  };

  // The rest of a sequence that ESC began, and its key. rxvt sends Alt with
  // an arrow as ESC and the arrow's own sequence.
  wchar_t afterEscape() {
    wchar_t character = keyOf(Action::none);
    if (await(character, &sequenceWait) != Arrival::character) {
      return keyOf(Action::none);
    }
    const bool alt = character == escape;
    if (alt && await(character, &sequenceWait) != Arrival::character) {
      return keyOf(Action::none);
    }
    if (character == L'[' || character == L'O') {
      return sequence(character, alt);
    }
    if (alt) {
      pushedBack = character;  // not a sequence: the key stays
      return keyOf(Action::none);
    }
    return altKey(character);
  }

  // ESC [ or ESC O, which `introducer` is, then parameters and one final
  // character. The Linux console sends its F1 to F5 as ESC [ [ and a letter.
  // A character that cannot be in the sequence ends it, unbound, and stays.
  wchar_t sequence(wchar_t introducer, bool alt) {
    const bool csi = introducer == L'[';
    std::array<wchar_t, longestParameters> parameters{};
    std::size_t count = 0;
    wchar_t character = keyOf(Action::none);
    for (bool first = true;; first = false) {
      if (await(character, &sequenceWait) != Arrival::character) {
        return keyOf(Action::none);
      }
      if (csi && first && character == L'[') {
        static_cast<void>(await(character, &sequenceWait));
        return keyOf(Action::none);
      }
      const bool parameterCharacter =
          csi ? character >= L'0' && character <= L'?'
              : (character >= L'0' && character <= L'9') || character == L';';
      if (parameterCharacter) {
        if (count < parameters.size()) {
          parameters[count++] = character;
        }
        continue;
      }
      if (character < L' ' || character > L'~') {
        pushedBack = character;
        return keyOf(Action::none);
      }
      const std::wstring_view taken(parameters.data(), count);
      return csi ? csiKey(taken, character, alt)
                 : ss3Key(taken, character, alt);
    }
  }

  Terminal& terminal;
  Signals& signals;
  std::wstring_view interrupt;
  std::wstring_view queued;           // keys to hand over before reading on
  std::optional<wchar_t> pushedBack;  // a key read past a sequence's end
  bool literal = false;               // the last character was Ctrl-V
  bool quoted = false;                // the one read last came after Ctrl-V
};

}  // namespace terminal

#endif
