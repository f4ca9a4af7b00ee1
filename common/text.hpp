// Texts as a terminal shows them: the length of a UTF-8 sequence by a fixed
// decoder, and the visible forms of control characters. The listing at a
// terminal and the front ends' lists share them. Relies on nothing but the
// standard library.
#ifndef FINANCE_TRACKER_COMMON_TEXT_HPP
#define FINANCE_TRACKER_COMMON_TEXT_HPP

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

// The length of the valid UTF-8 sequence that `text` starts with, or 0 when
// it starts with none: no overlong forms, no surrogates, nothing past
// U+10FFFF. A fixed decoder, whatever the locale says.
inline std::size_t utf8Length(std::string_view text) {
  const auto byte = [&text](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0U;
  };
  const unsigned lead = byte(0);
  std::size_t length = 0;
  unsigned low = 0x80;  // the range of the second byte
  unsigned high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    low = lead == 0xe0 ? 0xa0 : low;
    high = lead == 0xed ? 0x9f : high;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    low = lead == 0xf0 ? 0x90 : low;
    high = lead == 0xf4 ? 0x8f : high;
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) {
      return 0;
    }
  }
  return length;
}

// Hands `put` the text as a terminal should get it: C0 controls but tab, and
// DEL, in caret notation (^[, ^M, ^?); the C1 controls U+0080 to U+009F as
// \u0080 to \u009f; a byte 0x80 to 0x9F outside valid UTF-8 as \x80 to \x9f,
// since an 8-bit terminal takes 0x9B for the start of a control sequence.
// Everything else goes unchanged, in runs as long as possible.
template <typename Put>
void putVisibly(std::string_view text, Put put) {
  constexpr std::string_view hexDigits = "0123456789abcdef";
  std::size_t plain = 0;  // where the run of unchanged bytes began
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::array<char, 6> shown{};
    std::string_view form;
    std::size_t length = 1;
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
      shown = {'^', static_cast<char>(byte ^ 0x40U)};
      form = {shown.data(), 2};
    } else if (byte >= 0x80) {
      length = utf8Length(text.substr(i));
      const auto second =
          length == 2 ? static_cast<unsigned char>(text[i + 1]) : 0U;
      if (byte == 0xc2 && second >= 0x80 && second <= 0x9f) {
        shown = {'\\',
                 'u',
                 '0',
                 '0',
                 hexDigits[second >> 4U],
                 hexDigits[second & 0xfU]};
        form = {shown.data(), 6};
      } else if (length == 0 && byte <= 0x9f) {
        shown = {'\\', 'x', hexDigits[byte >> 4U], hexDigits[byte & 0xfU]};
        form = {shown.data(), 4};
      }
      length = std::max<std::size_t>(length, 1);
    }
    if (form.empty()) {
      i += length;
      continue;
    }
    if (i > plain) {
      put(text.substr(plain, i - plain));
    }
    put(form);
    i += length;
    plain = i;
  }
  if (plain < text.size()) {
    put(text.substr(plain));
  }
}

#endif
