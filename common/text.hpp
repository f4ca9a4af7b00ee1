// Texts as a terminal shows them: the visible forms of control characters,
// which the listing at a terminal and the front ends' lists share, and the
// cells that a text takes in the Windows console. Relies on the decoder of
// UTF-8 (utf8.hpp) and on nothing else but the standard library.
#ifndef FINANCE_TRACKER_COMMON_TEXT_HPP
#define FINANCE_TRACKER_COMMON_TEXT_HPP

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "utf8.hpp"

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
      const Utf8Character character = decodeUtf8(text.substr(i));
      length = character.length;
      if (character.code >= 0x80 && character.code <= 0x9f) {
        shown = {'\\',
                 'u',
                 '0',
                 '0',
                 hexDigits[character.code >> 4U],
                 hexDigits[character.code & 0xfU]};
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

// The cells that a character takes in the Windows console: two for the wide
// characters of East Asian scripts and for emoji, one for the rest.
inline std::size_t cellsOf(char32_t code) {
  constexpr std::array<std::pair<char32_t, char32_t>, 11> wide = {{
      {0x1100, 0x115f},
      {0x2e80, 0x303e},
      {0x3041, 0x33ff},
      {0x3400, 0x4dbf},
      {0x4e00, 0x9fff},
      {0xa000, 0xa4cf},
      {0xac00, 0xd7a3},
      {0xf900, 0xfaff},
      {0xff00, 0xff60},
      {0x1f300, 0x1faff},
      {0x20000, 0x3fffd},
  }};
  return std::any_of(wide.begin(), wide.end(),
                     [code](const auto& range) {
                       return code >= range.first && code <= range.second;
                     })
             ? 2
             : 1;
}

// The cells that UTF-8 text takes in the Windows console; a byte that is in
// no valid sequence, one.
inline std::size_t consoleColumnsOf(std::string_view text) {
  std::size_t cells = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Character character = decodeUtf8(text.substr(i));
    cells += character.length > 0 ? cellsOf(character.code) : 1;
    i += std::max<std::size_t>(character.length, 1);
  }
  return cells;
}

#endif
