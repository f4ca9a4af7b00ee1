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

// What the first byte of a character of UTF-8 says of it: how many bytes
// it has, the bits of its code point that this byte holds, and the range of
// the byte after it, narrower after some, which keeps out the overlong
// forms, the surrogates and what is past U+10FFFF. Length 0 for a byte that
// begins none.
struct Utf8Lead {
  std::size_t length = 0;
  char32_t code = 0;
  unsigned low = 0x80;
  unsigned high = 0xbf;
};

inline Utf8Lead utf8Lead(unsigned lead) {
  if (lead < 0x80) {
    return {1, lead};
  }
  if (lead >= 0xc2 && lead <= 0xdf) {
    return {2, lead & 0x1fU};
  }
  if (lead >= 0xe0 && lead <= 0xef) {
    return {3, lead & 0x0fU, lead == 0xe0 ? 0xa0U : 0x80U,
            lead == 0xed ? 0x9fU : 0xbfU};
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    return {4, lead & 0x07U, lead == 0xf0 ? 0x90U : 0x80U,
            lead == 0xf4 ? 0x8fU : 0xbfU};
  }
  return {};
}

// The character of UTF-8 that `text` starts with.
inline Utf8Character decodeUtf8(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const Utf8Lead lead = utf8Lead(static_cast<unsigned char>(text[0]));
  char32_t code = lead.code;
  for (std::size_t i = 1; i < lead.length; ++i) {
    if (i == text.size()) {
      return {0, 0, true};
    }
    const unsigned next = static_cast<unsigned char>(text[i]);
    if (next < (i == 1 ? lead.low : 0x80U) ||
        next > (i == 1 ? lead.high : 0xbfU)) {
      return {};
    }
    code = code << 6U | (next & 0x3fU);
  }
  return {lead.length, code, false};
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
