// What the harnesses share to check and to tell what they found: a text
// with its unprintable bytes escaped, and whether a text is valid UTF-8
// by the program's own decoder.
#ifndef FINANCE_TRACKER_FUZZ_CHECKS_HPP
#define FINANCE_TRACKER_FUZZ_CHECKS_HPP

#include <cstddef>
#include <string>
#include <string_view>

#include "../common/utf8.hpp"

namespace fuzzing {

// The text with its bytes outside printable ASCII as \xHH.
inline std::string escaped(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      shown += c;
    } else {
      constexpr std::string_view hex = "0123456789abcdef";
      shown += {'\\', 'x', hex[byte >> 4U], hex[byte & 0xfU]};
    }
  }
  return shown;
}

// Whether `text` is valid UTF-8, character by character.
inline bool validUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = static_cast<unsigned char>(text[0]) < 0x80
                                   ? 1
                                   : decodeUtf8(text).length;
    if (length == 0) {
      return false;
    }
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace fuzzing

#endif
