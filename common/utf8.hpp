// UTF-8 by a fixed decoder and encoder, whatever the locale says: the one
// decoder of the program's own, which the listing at a terminal, Tab's
// completions and the Windows console all use. Strict: a byte sequence that
// is no character of UTF-8 (an overlong form, a surrogate, a code point past
// U+10FFFF, a five- or six-byte form) decodes to none. Relies on nothing but
// the standard library.
#ifndef FINANCE_TRACKER_COMMON_UTF8_HPP
#define FINANCE_TRACKER_COMMON_UTF8_HPP

#include <cstddef>
#include <string_view>

// What a text starts with as UTF-8.
struct Utf8Character {
  // The bytes of the character that the text starts with; 0 when it starts
  // with none.
  std::size_t length = 0;
  char32_t code = 0;  // the character, when there is one
  // When there is none: whether the text, all of it, is the start of one
  // that it ends before, which more bytes may make whole.
  bool cutShort = false;
};

// The character of UTF-8 that `text` starts with.
inline Utf8Character decodeUtf8(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const auto byte = [&text](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned lead = byte(0);
  if (lead < 0x80) {
    return {1, lead, false};
  }
  std::size_t length = 0;
  char32_t code = 0;
  unsigned low = 0x80;  // the range of the second byte
  unsigned high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1fU;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0fU;
    low = lead == 0xe0 ? 0xa0 : low;    // no overlong form
    high = lead == 0xed ? 0x9f : high;  // no surrogate
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07U;
    low = lead == 0xf0 ? 0x90 : low;    // no overlong form
    high = lead == 0xf4 ? 0x8f : high;  // nothing past U+10FFFF
  } else {
    return {};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == text.size()) {
      return {0, 0, true};
    }
    const unsigned next = byte(i);
    if (next < (i == 1 ? low : 0x80U) || next > (i == 1 ? high : 0xbfU)) {
      return {};
    }
    code = code << 6U | (next & 0x3fU);
  }
  return {length, code, false};
}

// Whether `byte` goes on a character of UTF-8, and begins none.
inline bool continuesUtf8(char byte) {
  return (static_cast<unsigned char>(byte) & 0xc0U) == 0x80U;
}

// Writes the UTF-8 of `code`, a scalar value, at `out`; returns its end.
inline char* putUtf8(char32_t code, char* out) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xc0 | (code >> 6U));
    *out++ = static_cast<char>(0x80 | (code & 0x3fU));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xe0 | (code >> 12U));
    *out++ = static_cast<char>(0x80 | ((code >> 6U) & 0x3fU));
    *out++ = static_cast<char>(0x80 | (code & 0x3fU));
  } else {
    *out++ = static_cast<char>(0xf0 | (code >> 18U));
    *out++ = static_cast<char>(0x80 | ((code >> 12U) & 0x3fU));
    *out++ = static_cast<char>(0x80 | ((code >> 6U) & 0x3fU));
    *out++ = static_cast<char>(0x80 | (code & 0x3fU));
  }
  return out;
}

#endif
