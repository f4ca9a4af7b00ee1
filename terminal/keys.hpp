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
// key for Alt with it, and ESC ESC for Alt with a sequence (rxvt). Bracketed
// paste: ESC [ 200 ~ before the text pasted and ESC [ 201 ~ after it. Bytes
// are decoded by the program's own strict decoder where the locale's
// character set is UTF-8 (nl_langinfo), else by the locale with mbrtowc.
// The reader takes its bytes from a KeySource (the terminal's is
// terminal_keys.hpp's), which says when signals came. libedit looks a character
// below 256 up in its key bindings, where one above is typed as text.
#ifndef FINANCE_TRACKER_TERMINAL_KEYS_HPP
#define FINANCE_TRACKER_TERMINAL_KEYS_HPP

#include <langinfo.h>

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

#include "../common/utf8.hpp"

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

// libedit's functions for the actions; takeBack, up and down are the
// editor's own.
inline constexpr std::array<std::pair<Action, const wchar_t*>, 15>
    boundFunctions = {{
        {Action::home, L"ed-move-to-beg"},
        {Action::end, L"ed-move-to-end"},
        {Action::left, L"ed-prev-char"},
        {Action::right, L"ed-next-char"},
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

// Where the key reader takes its bytes: the terminal, or whatever a test
// or a fuzzer feeds it.
class KeySource {
 public:
  // What a wait for a byte ended with.
  enum class Wait { ready, timedOut, signalled, failed };

  KeySource() = default;
  KeySource(const KeySource&) = delete;
  KeySource& operator=(const KeySource&) = delete;
  KeySource(KeySource&&) = delete;
  KeySource& operator=(KeySource&&) = delete;
  virtual ~KeySource() = default;

  // Acts on the signals that came since the last call; true when Ctrl-C
  // came, held back or not, which the reader hands on.
  virtual bool takeSignals() = 0;
  // Waits for a byte at most `timeout`, or as long as it takes when that is
  // nullptr; signals come in during the wait only.
  virtual Wait wait(const timespec* timeout) = 0;
  // Reads one byte: 1 with it, 0 at the end of input, -1 on a failure with
  // errno set (EINTR or EAGAIN: nothing to read after all).
  virtual int read(char& byte) = 0;
};

// Whether the locale's character set is UTF-8, which the program's own
// decoder then decodes.
inline bool localeIsUtf8() {
  const std::string_view codeset =
      nl_langinfo(CODESET);  // NOLINT(concurrency-mt-unsafe)
  return codeset == "UTF-8" || codeset == "utf8";
}

// One character at a time for libedit. Bytes are decoded as UTF-8, or by
// the locale where its character set is another, a byte that cannot begin
// or go on a character dropped. A key that sends an escape sequence is read
// whole and handed on as the one character bound to its action, or dropped
// when it has none; so nothing of its code is typed, and a Ctrl-R search
// ends at it and leaves the action to be done. The caught signals come in
// only while the reader waits for a byte; it acts on each before it reads
// on. What the terminal brackets as pasted is text: a tab is typed as it
// is, CR, LF and CR LF each end a line as Enter does, and no other key acts
// or is typed.
class KeyReader {
 public:
  // Ctrl-C is handed on as `interruptKeys`.
  KeyReader(KeySource& keys, std::wstring_view interruptKeys)
      : source(keys), interrupt(interruptKeys), utf8(localeIsUtf8()) {}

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
        if (isC1(character)) {
          continue;  // dropped, as everywhere: the quote waits on
        }
        literal = false;
        quoted = true;
        return 1;  // after Ctrl-V, the character as it is
      }
      if (pasting) {
        if (pasted(character)) {
          return 1;
        }
        continue;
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

  // Whether the reader is inside a paste.
  bool inPaste() const { return pasting; }

  // Drops what the reader holds of keys not handed on yet: a key read past
  // a sequence's end, a Ctrl-V's hold on the next, and a paste, whose end
  // the terminal drops with it. True when that key ended a line.
  bool dropHeld() {
    literal = false;
    pasting = false;
    afterPastedReturn = false;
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
  // The numbers of bracketed paste's sequences, before a ~.
  static constexpr int pasteBegins = 200;
  static constexpr int pasteEnds = 201;
  // A pasted tab, typed as Ctrl-V Tab types it: Tab completes.
  static constexpr std::array<wchar_t, 1> pastedTab = {L'\t'};

  // What a wait for the next character ended with.
  enum class Arrival { character, timedOut, interrupt, end, failure };

  // A character of a paste, in `character`: true when it is handed on as
  // it is, or as what it is for (a line end, a tab); false when it is
  // dropped.
  bool pasted(wchar_t& character) {
    const bool afterReturn = std::exchange(afterPastedReturn, false);
    if (character == escape) {
      // The paste's end, or a key's code pasted, which does nothing.
      static_cast<void>(afterEscape());
      return false;
    }
    if (character == L'\n' && afterReturn) {
      return false;  // CR LF: one line end
    }
    if (character == L'\r') {
      // Its LF, when it comes with it, is taken now, so that a refusal
      // that drops what follows counts no line for it.
      wchar_t after = 0;
      const Arrival arrival = await(after, &sequenceWait);
      if (arrival == Arrival::character && after != L'\n') {
        pushedBack = after;
      }
      afterPastedReturn = arrival == Arrival::timedOut;
      return true;
    }
    if (character == L'\n') {
      character = L'\r';
      return true;
    }
    if (character == L'\t') {
      queued = {pastedTab.data(), pastedTab.size()};
      character = quotedInsert;
      return true;
    }
    return !isC1(character) && character >= L' ' && character != L'\x7f';
  }

  // The next character typed, waited for at most `wait`, or as long as it
  // takes when that is nullptr.
  Arrival await(wchar_t& character, const timespec* wait) {
    if (pushedBack) {
      character = *std::exchange(pushedBack, std::nullopt);
      return Arrival::character;
    }
    Decoding decoding{utf8};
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
      if (source.takeSignals()) {
        queued = interrupt;
        return Arrival::interrupt;
      }
      const KeySource::Wait waited = source.wait(wait);
      if (waited == KeySource::Wait::timedOut) {
        return Arrival::timedOut;
      }
      if (waited == KeySource::Wait::failed) {
        return Arrival::failure;  // as the terminal goes: see next
      }
      if (waited == KeySource::Wait::signalled) {
        continue;
      }
      // The keys typed after a Ctrl-C wake the wait as the signal comes,
      // and would keep it out: it is taken first, and they are dropped.
      if (source.takeSignals()) {
        queued = interrupt;
        return Arrival::interrupt;
      }
      const int count = source.read(byte);
      if (count >= 0) {
        return count > 0 ? Arrival::character : Arrival::end;
      }
      // EAGAIN: what the wait saw was dropped since, by Ctrl-C.
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        return Arrival::failure;  // as the terminal goes: see next
      }
    }
  }

  // A character decoded a byte at a time: as UTF-8 by the program's own
  // decoder, which takes only what is a character of UTF-8, or by the
  // locale. A byte that a character cannot go on with may begin one anew.
  struct Decoding {
    bool utf8;
    std::array<char, 4> bytes{};
    std::size_t count = 0;
    std::mbstate_t state{};
    bool inCharacter = false;

    // Takes one byte into the character; true once it is whole.
    bool take(char byte, wchar_t& character) {
      return utf8 ? takeUtf8(byte, character) : takeByLocale(byte, character);
    }

    bool takeUtf8(char byte, wchar_t& character) {
      bytes[count++] = byte;
      Utf8Character got = decodeUtf8({bytes.data(), count});
      if (got.length == 0 && !got.cutShort && count > 1) {
        bytes[0] = byte;
        count = 1;
        got = decodeUtf8({bytes.data(), count});
      }
      if (got.cutShort) {
        return false;
      }
      count = 0;
      character = static_cast<wchar_t>(got.code);
      return got.length > 0;
    }

    bool takeByLocale(char byte, wchar_t& character) {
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
  // A paste's beginning and end do nothing but say so.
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
      if (csi && character == L'~' && !alt && pasteMark(taken)) {
        return keyOf(Action::none);
      }
      return csi ? csiKey(taken, character, alt)
                 : ss3Key(taken, character, alt);
    }
  }

  // Whether ESC [ `parameters` ~ begins or ends a paste, as it then does.
  bool pasteMark(std::wstring_view parameters) {
    const int number = parameter(parameters, 0).value_or(0);
    if (number != pasteBegins && number != pasteEnds) {
      return false;
    }
    pasting = number == pasteBegins;
    afterPastedReturn = false;
    return true;
  }

  KeySource& source;
  std::wstring_view interrupt;
  bool utf8;                          // the locale's characters are UTF-8
  std::wstring_view queued;           // keys to hand over before reading on
  std::optional<wchar_t> pushedBack;  // a key read past a sequence's end
  bool literal = false;               // the last character was Ctrl-V
  bool quoted = false;                // the one read last came after Ctrl-V
  bool pasting = false;               // between a paste's beginning and end
  bool afterPastedReturn = false;     // the paste's last character was CR
};

}  // namespace terminal

#endif
