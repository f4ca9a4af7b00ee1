// UTF-16 to UTF-8: code units as the Windows console gives them, and the
// bytes of a file in either byte order, read a piece at a time, after the
// byte-order mark that tells which. A surrogate without its partner becomes
// U+FFFD. And UTF-8 to UTF-16, as the Windows console takes it. Relies on
// UTF-8's decoder and encoder (utf8.hpp), and on nothing else but the
// standard library.
#ifndef FINANCE_TRACKER_COMMON_UTF16_HPP
#define FINANCE_TRACKER_COMMON_UTF16_HPP

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "utf8.hpp"

// The byte-order marks that a text may start with.
enum class ByteOrderMark { none, utf8, utf16LittleEndian, utf16BigEndian };

// The mark that `start`, the first bytes of a text, is; none when it is no
// mark and starts none; nullopt while more bytes may still make it one.
inline std::optional<ByteOrderMark> byteOrderMarkOf(std::string_view start) {
  constexpr std::array<std::pair<ByteOrderMark, std::string_view>, 3> marks{{
      {ByteOrderMark::utf8, "\xef\xbb\xbf"},
      {ByteOrderMark::utf16LittleEndian, "\xff\xfe"},
      {ByteOrderMark::utf16BigEndian, "\xfe\xff"},
  }};
  bool mayBecomeOne = false;
  for (const auto& [mark, bytes] : marks) {
    if (start == bytes) {
      return mark;
    }
    mayBecomeOne = mayBecomeOne || bytes.substr(0, start.size()) == start;
  }
  if (mayBecomeOne) {
    return std::nullopt;
  }
  return ByteOrderMark::none;
}

// UTF-16 code units to UTF-8, one at a time: a high surrogate waits for the
// unit after it, which may come with the next piece. At most three bytes
// go out for each unit put, the one held back included.
class Utf16Units {
 public:
  static constexpr std::size_t maxBytesPerUnit = 3;

  char* put(char16_t unit, char* out) {
    const bool low = unit >= 0xdc00 && unit <= 0xdfff;
    if (high != 0) {
      const char16_t first = high;
      high = 0;
      if (low) {
        return putUtf8(0x10000 + ((char32_t{first} & 0x3ffU) << 10U |
                                  (char32_t{unit} & 0x3ffU)),
                       out);
      }
      out = putUtf8(replacement, out);
    }
    if (unit >= 0xd800 && unit <= 0xdbff) {
      high = unit;
      return out;
    }
    return putUtf8(low ? replacement : char32_t{unit}, out);
  }

  // The end of the text: a high surrogate still held has no partner.
  char* finish(char* out) {
    if (high != 0) {
      high = 0;
      out = putUtf8(replacement, out);
    }
    return out;
  }

 private:
  static constexpr char32_t replacement = 0xfffd;
  char16_t high = 0;  // a high surrogate that waits for its low one
};

// The bytes of UTF-16 text in one byte order, a piece at a time, to UTF-8;
// a byte that ends a piece alone waits for the next. With `joinCrLf`, each
// CR LF becomes one LF, as a Windows program's input in text mode reads; a
// CR that ends a piece waits to see what follows it.
class Utf16Bytes {
 public:
  Utf16Bytes(bool bigEndianOrder, bool joinLineEnds)
      : bigEndian(bigEndianOrder), joinCrLf(joinLineEnds) {}

  // The most UTF-8 that put() of `count` bytes, or finish() after it, may
  // give, with what was held back.
  static constexpr std::size_t maxOutput(std::size_t count) {
    return (count / 2 + 3) * Utf16Units::maxBytesPerUnit;
  }

  // The most bytes whose UTF-8 is sure to fit `room`; 0 when none is.
  static constexpr std::size_t maxInput(std::size_t room) {
    const std::size_t units = room / Utf16Units::maxBytesPerUnit;
    return units > 3 ? (units - 3) * 2 : 0;
  }

  // Writes the UTF-8 of [first, last) at `out`; returns its end.
  char* put(const char* first, const char* last, char* out) {
    for (; first != last; ++first) {
      if (!byteHeld) {
        held = static_cast<unsigned char>(*first);
        byteHeld = true;
        continue;
      }
      byteHeld = false;
      const unsigned second = static_cast<unsigned char>(*first);
      out = putUnit(static_cast<char16_t>(bigEndian ? held << 8U | second
                                                    : second << 8U | held),
                    out);
    }
    return out;
  }

  // The end of the input: a CR held stays, a byte held alone is no unit.
  char* finish(char* out) {
    if (crHeld) {
      crHeld = false;
      out = units.put(cr, out);
    }
    if (byteHeld) {
      byteHeld = false;
      out = units.put(0xfffd, out);
    }
    return units.finish(out);
  }

 private:
  static constexpr char16_t cr = 0x0d;

  char* putUnit(char16_t unit, char* out) {
    if (!joinCrLf) {
      return units.put(unit, out);
    }
    if (crHeld) {
      crHeld = false;
      if (unit != 0x0a) {
        out = units.put(cr, out);
      }
    }
    if (unit == cr) {
      crHeld = true;
      return out;
    }
    return units.put(unit, out);
  }

  Utf16Units units;
  bool bigEndian;
  bool joinCrLf;
  unsigned held = 0;  // the first byte of a unit, when byteHeld
  bool byteHeld = false;
  bool crHeld = false;
};

// `text` in UTF-8; a lone surrogate becomes U+FFFD.
inline std::string toUtf8(std::wstring_view text) {
  std::string bytes(text.size() * Utf16Units::maxBytesPerUnit, '\0');
  Utf16Units units;
  char* end = bytes.data();
  for (const wchar_t unit : text) {
    end = units.put(static_cast<char16_t>(unit), end);
  }
  bytes.resize(static_cast<std::size_t>(units.finish(end) - bytes.data()));
  return bytes;
}

// Appends the UTF-16 of `code`, a scalar value, to `text`.
inline void appendUtf16(std::wstring& text, char32_t code) {
  if (code < 0x10000) {
    text += static_cast<wchar_t>(code);
  } else {
    code -= 0x10000;
    text += static_cast<wchar_t>(0xd800 + (code >> 10U));
    text += static_cast<wchar_t>(0xdc00 + (code & 0x3ffU));
  }
}

// UTF-8 as the console takes it, in UTF-16, a block at a time: a sequence
// that a block's end splits waits for the next block; a byte that is in no
// valid sequence shows as \x and its value, as the listing shows the
// others; a line end goes out as CR LF, as a Windows program's output in
// text mode does.
class Utf16Writer {
 public:
  // What is held back at the end: in its visible form, as it is no UTF-8.
  std::wstring finish() {
    std::wstring shown;
    for (const char c : std::exchange(held, {})) {
      shown += visibleByte(static_cast<unsigned char>(c));
    }
    return shown;
  }

  std::wstring convert(std::string_view block) {
    std::string text = std::exchange(held, {});
    text += block;
    std::wstring wide;
    wide.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte < 0x80) {
        if (byte == '\n') {
          wide += L'\r';
        }
        wide += static_cast<wchar_t>(byte);
        ++i;
        continue;
      }
      const std::string_view rest(text.data() + i, text.size() - i);
      const Utf8Character character = decodeUtf8(rest);
      if (character.length > 0) {
        appendUtf16(wide, character.code);
        i += character.length;
        continue;
      }
      if (character.cutShort) {
        held = rest;
        break;
      }
      wide += visibleByte(byte);
      ++i;
    }
    return wide;
  }

 private:
  static std::wstring visibleByte(unsigned char byte) {
    constexpr std::wstring_view digits = L"0123456789abcdef";
    return {L'\\', L'x', digits[byte >> 4U], digits[byte & 0xfU]};
  }

  std::string held;
};

// UTF-8 text in UTF-16, whole, as the writer converts it.
inline std::wstring toUtf16(std::string_view text) {
  Utf16Writer writer;
  std::wstring wide = writer.convert(text);
  return wide + writer.finish();
}

#endif
