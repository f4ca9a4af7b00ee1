// Fuzzes the key reader of terminal/keys.hpp through a byte source of its
// own. Any bytes: the reader ends, hands on only actions and characters that
// are valid (UTF-8's scalar values, or ASCII in the C locale), and inside a
// paste no key's action and no control but a line end and a quoted tab.
// Known keys, as xterm, rxvt and the Linux console send them, pastes and
// Ctrl-C among them, in random order, with the waits woken by signals with
// nothing to act on and reads that find nothing at random places: each comes
// back as its action or text, in order. In the first, a wait for the rest
// of a key may also time out, as when a key comes late.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../terminal/keys.hpp"

namespace {

using terminal::Action;
using terminal::keyOf;

// The characters as hex, for a failed check's message.
std::string shown(std::wstring_view characters) {
  std::string text;
  for (const wchar_t c : characters) {
    std::array<char, 16> hex{};
    static_cast<void>(
        std::snprintf(hex.data(), hex.size(), "%x ", static_cast<unsigned>(c)));
    text += hex.data();
  }
  return text;
}

void check(bool holds, const char* what, std::wstring_view got = {},
           std::wstring_view expected = {}) {
  if (!holds) {
    static_cast<void>(std::fprintf(stderr, "keys: %s; got %s; expected %s\n",
                                   what, shown(got).c_str(),
                                   shown(expected).c_str()));
    std::abort();
  }
}

// Bytes as a terminal sends them: all there at once, but for the places
// where a wait is woken by a signal that has nothing to act on, or a read
// finds nothing (as after a Ctrl-C's flush), and the places before which a
// Ctrl-C comes.
class FedKeys final : public terminal::KeySource {
 public:
  void feed(std::string_view more) { bytes += more; }
  std::size_t size() const { return bytes.size(); }
  void wakeAt(std::size_t place) { wakes.insert(place); }
  void emptyReadAt(std::size_t place) { emptyReads.insert(place); }
  void pauseAt(std::size_t place) { pauses.insert(place); }
  void interruptAt(std::size_t place) { ++interrupts[place]; }

  bool takeSignals() override {
    const auto found = interrupts.find(at);
    if (found == interrupts.end()) {
      return false;
    }
    if (--found->second == 0) {
      interrupts.erase(found);
    }
    return true;
  }

  Wait wait(const timespec* timeout) override {
    if (wakes.erase(at) > 0) {
      return Wait::signalled;
    }
    if (timeout != nullptr && pauses.erase(at) > 0) {
      return Wait::timedOut;  // the rest of a key, or the next, comes late
    }
    // At the end, a wait with no timeout sees the end of input.
    return at < bytes.size() || timeout == nullptr ? Wait::ready
                                                   : Wait::timedOut;
  }

  int read(char& byte) override {
    if (emptyReads.erase(at) > 0) {
      errno = EAGAIN;
      return -1;
    }
    if (at == bytes.size()) {
      return 0;
    }
    byte = bytes[at++];
    return 1;
  }

 private:
  std::string bytes;
  std::set<std::size_t> wakes;       // before these bytes, a wait wakes early
  std::set<std::size_t> emptyReads;  // and a read finds nothing
  std::set<std::size_t> pauses;      // and a wait with a timeout times out
  std::map<std::size_t, int> interrupts;  // and so many Ctrl-Cs come
  std::size_t at = 0;
};

constexpr wchar_t ctrlV = L'\x16';

constexpr std::array<wchar_t, 3> interrupted = {
    keyOf(Action::none), keyOf(Action::end), keyOf(Action::takeBack)};
constexpr std::wstring_view interruptKeys(interrupted.data(),
                                          interrupted.size());

bool isAction(wchar_t c) {
  return c >= keyOf(Action::home) && c <= keyOf(Action::takeBack);
}

bool isScalarValue(wchar_t c) {
  return c >= 0 && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff);
}

// All the reader hands on, until the end of input.
std::wstring readAll(FedKeys& keys, std::size_t most,
                     const std::function<void(wchar_t, bool)>& each) {
  terminal::KeyReader reader(keys, interruptKeys);
  std::wstring got;
  for (;;) {
    const bool wasPasting = reader.inPaste();
    wchar_t c = 0;
    const int result = reader.next(c);
    check(result == 0 || result == 1, "next fails with no failure", got);
    if (result == 0) {
      return got;
    }
    got += c;
    each(c, wasPasting && reader.inPaste());
    check(got.size() <= most, "more characters than the bytes make", got);
  }
}

// Any bytes, in a UTF-8 locale or the C locale.
void anyBytes(FuzzedDataProvider& provider) {
  const bool utf8 = provider.ConsumeBool();
  check(std::setlocale(LC_CTYPE, utf8 ? "C.UTF-8" : "C") != nullptr,
        "no locale");
  FedKeys keys;
  for (int i = provider.ConsumeIntegralInRange(0, 4); i > 0; --i) {
    keys.wakeAt(provider.ConsumeIntegralInRange<std::size_t>(0, 64));
    keys.emptyReadAt(provider.ConsumeIntegralInRange<std::size_t>(0, 64));
    keys.pauseAt(provider.ConsumeIntegralInRange<std::size_t>(0, 64));
  }
  keys.feed(provider.ConsumeRemainingBytesAsString());
  bool afterPastedCtrlV = false;
  readAll(keys, 2 * keys.size() + 2, [&](wchar_t c, bool inPaste) {
    if (isAction(c)) {
      check(!inPaste, "an action inside a paste", {&c, 1});
      return;
    }
    check(!terminal::isC1(c), "a C1 control handed on", {&c, 1});
    check(isScalarValue(c), "no character of Unicode", {&c, 1});
    check(utf8 || c < 0x80, "past ASCII in the C locale", {&c, 1});
    if (inPaste && (c < L' ' || c == L'\x7f')) {
      check(c == L'\r' || c == ctrlV || (c == L'\t' && afterPastedCtrlV),
            "a pasted control", {&c, 1});
    }
    afterPastedCtrlV = inPaste && c == ctrlV;
  });
}

struct Key {
  std::string_view bytes;
  std::wstring_view got;
};

constexpr wchar_t none = keyOf(Action::none);

// The one character of an action, as a key of the table gives it.
template <Action action>
constexpr std::array<wchar_t, 1> only = {keyOf(action)};
template <Action action>
constexpr std::wstring_view of{only<action>.data(), 1};

constexpr std::wstring_view up = of<Action::up>;
constexpr std::wstring_view down = of<Action::down>;
constexpr std::wstring_view left = of<Action::left>;
constexpr std::wstring_view right = of<Action::right>;
constexpr std::wstring_view home = of<Action::home>;
constexpr std::wstring_view end = of<Action::end>;
constexpr std::wstring_view wordLeft = of<Action::wordLeft>;
constexpr std::wstring_view wordRight = of<Action::wordRight>;
constexpr std::wstring_view deleteNext = of<Action::deleteNext>;
constexpr std::wstring_view deleteWord = of<Action::deleteWord>;
constexpr std::wstring_view deleteWordBefore = of<Action::deleteWordBefore>;
constexpr std::wstring_view nothing = of<Action::none>;

// Keys as the terminals send them, and what the reader hands on for each.
const std::vector<Key>& knownKeys() {
  static const std::vector<Key> keys = {
      {"a", L"a"},
      {"Z", L"Z"},
      {" ", L" "},
      {"\xc3\xa9", L"\u00e9"},
      {"\xe4\xb8\xad", L"\u4e2d"},
      {"\xf0\x9f\x98\x80", L"\U0001f600"},
      {"\r", L"\r"},
      {"\t", L"\t"},
      {"\x01", L"\x01"},
      {"\x7f", L"\x7f"},
      {"\x16\x01", L"\x16\x01"},
      {"\x16\x1b", L"\x16\x1b"},
      {"\x1b[A", up},
      {"\x1b[B", down},
      {"\x1b[C", right},
      {"\x1b[D", left},
      {"\x1bOA", up},
      {"\x1bOB", down},
      {"\x1bOC", right},
      {"\x1bOD", left},
      {"\x1b[1;5D", wordLeft},
      {"\x1b[1;5C", wordRight},
      {"\x1b[1;3D", wordLeft},
      {"\x1b[1;2D", left},
      {"\x1b\x1b[D", wordLeft},
      {"\x1b\x1b[C", wordRight},
      {"\x1bOd", wordLeft},
      {"\x1bOc", wordRight},
      {"\x1b[d", left},
      {"\x1b[a", up},
      {"\x1b[1;5A", up},
      {"\x1b[H", home},
      {"\x1bOH", home},
      {"\x1b[1~", home},
      {"\x1b[7~", home},
      {"\x1b[F", end},
      {"\x1bOF", end},
      {"\x1b[4~", end},
      {"\x1b[8~", end},
      {"\x1b[3~", deleteNext},
      {"\x1b[3;5~", deleteWord},
      {"\x1b[3^", deleteWord},
      {"\x1bOP", nothing},
      {"\x1b[11~", nothing},
      {"\x1b[15~", nothing},
      {"\x1b[24~", nothing},
      {"\x1b[15;2~", nothing},
      {"\x1b[[A", nothing},
      {"\x1b[[E", nothing},
      {"\x1b[5~", nothing},
      {"\x1b[5$", nothing},
      {"\x1b[<0;12;5M", nothing},
      {"\x1b"
       "b",
       wordLeft},
      {"\x1b"
       "F",
       wordRight},
      {"\x1b"
       "d",
       deleteWord},
      {"\x1b\x7f", deleteWordBefore},
      {"\x1b\b", deleteWordBefore},
      {"\x1bx", nothing},
      {"\x1bOp", L"0"},
      {"\x1bOy", L"9"},
      {"\x1bOj", L"*"},
      {"\x1bOM", L"\r"},
      {"\x1bOX", L"="},
  };
  return keys;
}

// What a paste holds, and what each piece gives inside it: text as it is,
// a tab quoted, a line end as Enter, and nothing of a control or a key.
const std::vector<Key>& pastedPieces() {
  static const std::vector<Key> pieces = {
      {"a", L"a"},
      {"Rent", L"Rent"},
      {"\xc3\xa9", L"\u00e9"},
      {"\t", L"\x16\t"},
      {"\r", L"\r"},
      {"\n", L"\r"},
      {"\r\n", L"\r"},
      {"\x01", L""},
      {"\x16", L""},
      {"\x12", L""},
      {"\x7f", L""},
      {"\x1b[D", L""},
      {"\x1bOA", L""},
      {"\x1b"
       "b",
       L""},
      {"\x1b[3~", L""},
  };
  return pieces;
}

// Known keys in random order, each expected back in order.
void knownKeysInOrder(FuzzedDataProvider& provider) {
  check(std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr, "no locale");
  FedKeys keys;
  std::wstring expected;
  while (provider.remaining_bytes() > 0) {
    const std::size_t at = keys.size();
    switch (provider.ConsumeIntegralInRange(0, 9)) {
      case 0: {  // a paste
        keys.feed("\x1b[200~");
        expected += none;
        bool afterReturn = false;
        for (int i = provider.ConsumeIntegralInRange(0, 8); i > 0; --i) {
          const Key& piece =
              pastedPieces()[provider.ConsumeIntegralInRange<std::size_t>(
                  0, pastedPieces().size() - 1)];
          keys.feed(piece.bytes);
          // CR then LF: one line end, the LF a piece of its own or not.
          if (!(afterReturn && piece.bytes.front() == '\n')) {
            expected += piece.got;
          }
          afterReturn = piece.bytes.back() == '\r';
          if (piece.bytes.front() == '\x1b') {
            afterReturn = false;
          }
        }
        keys.feed("\x1b[201~");
        break;
      }
      case 1:  // Ctrl-C
        keys.interruptAt(at);
        expected += interruptKeys;
        break;
      default: {
        const Key& key =
            knownKeys()[provider.ConsumeIntegralInRange<std::size_t>(
                0, knownKeys().size() - 1)];
        keys.feed(key.bytes);
        expected += key.got;
      }
    }
    // A wait woken or a read that finds nothing, somewhere in the key.
    if (keys.size() > at && provider.ConsumeBool()) {
      const std::size_t inside =
          provider.ConsumeIntegralInRange(at, keys.size() - 1);
      if (provider.ConsumeBool()) {
        keys.wakeAt(inside);
      } else {
        keys.emptyReadAt(inside);
      }
    }
  }
  const std::wstring got =
      readAll(keys, expected.size(), [](wchar_t /*c*/, bool /*inPaste*/) {});
  check(got == expected, "the keys not handed on as sent", got, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider provider(data, size);
  if (provider.ConsumeBool()) {
    anyBytes(provider);
  } else {
    knownKeysInOrder(provider);
  }
  return 0;
}
