// Numbers as the standard stream's formatted reads take them in the "C"
// locale: the blanks before them and the digits, where a double's text ends,
// and its value, by a quick way for amounts as they are mostly typed and by
// std::from_chars and std::strtod for the rest. Relies on nothing but the
// standard library; the locale is never consulted.
#ifndef FINANCE_TRACKER_INPUT_NUMBERS_HPP
#define FINANCE_TRACKER_INPUT_NUMBERS_HPP

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "../common/powers_of_ten.hpp"

// Blanks and digits as the stream's formatted reads tell them in the "C"
// locale, told here without the locale: at a terminal the line editor sets
// the character type from the environment. c is a byte's value or EOF.
inline bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

inline bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Finds where a number ends as the stream's formatted read of a double
// takes it: an optional sign, digits with at most one decimal point, then,
// once a digit has come, an exponent mark with an optional sign and digits.
// The text may come in pieces; the scan goes on where the last one ended.
class NumberScan {
 public:
  // The first character of [first, last) that is not part of the number,
  // or last when all of them are.
  const char* over(const char* first, const char* last) {
    while (first != last && takes(*first)) {
      ++first;
    }
    return first;
  }

 private:
  enum class Stage { start, mantissa, exponentStart, exponent };

  bool takes(char c) {
    // A sign may open the number, and the exponent.
    const bool sign = c == '+' || c == '-';
    if (stage == Stage::start) {
      stage = Stage::mantissa;
      if (sign) {
        return true;
      }
    } else if (stage == Stage::exponentStart) {
      stage = Stage::exponent;
      if (sign) {
        return true;
      }
    }
    const bool digit = isDigit(static_cast<unsigned char>(c));
    if (stage == Stage::exponent) {
      return digit;
    }
    if (digit) {
      digits = true;
      return true;
    }
    if (c == '.' && !point) {
      point = true;
      return true;
    }
    if ((c == 'e' || c == 'E') && digits) {
      stage = Stage::exponentStart;
      return true;
    }
    return false;
  }

  Stage stage = Stage::start;
  bool digits = false;
  bool point = false;
};

// The quick way for amounts as they are mostly typed, read where they lie:
// an optional sign, at most 15 digits with at most one point among them,
// then a character that no number goes on with, where NumberScan stops too.
// The digits make a whole number below 2^53 and the decimals a power of ten
// up to 10^15, both exact as doubles, so their quotient is rounded once, to
// the double nearest the text, as from_chars gives it. Returns where the
// number ends, or nullptr for the general way: no digit, more digits, an
// exponent mark, or the end of [first, last), past which it may go on.
inline const char* scanPlainAmount(const char* first, const char* const last,
                                   double& amount) {
  const char* at = first;
  const bool negative = at != last && *at == '-';
  if (at != last && (*at == '-' || *at == '+')) {
    ++at;
  }
  std::uint64_t digits = 0;
  int count = 0;
  std::size_t decimals = 0;
  bool point = false;
  for (; at != last; ++at) {
    if (isDigit(static_cast<unsigned char>(*at))) {
      if (++count > 15) {
        return nullptr;
      }
      digits = digits * 10 + static_cast<std::uint64_t>(*at - '0');
      decimals += point ? 1 : 0;
    } else if (*at == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (count == 0 || at == last || *at == 'e' || *at == 'E') {
    return nullptr;
  }
  const double magnitude = static_cast<double>(digits) / powersOfTen[decimals];
  amount = negative ? -magnitude : magnitude;
  return at;
}

// The text of a number as NumberScan takes it, converted as the stream's
// formatted read of a double converts it. Nullopt where that read fails: no
// number, or one beyond the large end of the double range. Inlined into its
// read: called apart, GCC 12 takes the optional it returns for one that may
// be used uninitialized (-Wmaybe-uninitialized).
[[gnu::always_inline]] inline std::optional<double> toAmount(
    const std::string& text) {
  const char* first = text.data();
  const char* const last = first + text.size();
  if (first != last && *first == '+') {
    ++first;  // from_chars takes no plus sign
  }
  double amount = 0.0;
  const std::from_chars_result converted = std::from_chars(first, last, amount);
  if (converted.ec == std::errc::invalid_argument || converted.ptr != last) {
    return std::nullopt;
  }
  if (converted.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value as it was; strtod gives what the stream
    // reads. Too large, ERANGE with +-HUGE_VAL: the stream refuses it. Too
    // small: zero with its sign, or the nearest subnormal.
    errno = 0;
    amount = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE && std::fabs(amount) == HUGE_VAL) {
      return std::nullopt;
    }
  }
  return amount;
}

#endif
