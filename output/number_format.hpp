// The number format of amounts: printf's %g, six significant digits, as the
// standard output stream writes a double by default, by quick ways for whole
// cents and everyday amounts and by std::to_chars for the rest. Relies on
// nothing but the standard library; the locale is never consulted.
#ifndef FINANCE_TRACKER_OUTPUT_NUMBER_FORMAT_HPP
#define FINANCE_TRACKER_OUTPUT_NUMBER_FORMAT_HPP

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "../common/powers_of_ten.hpp"

// The quick way to an amount's text, for 1e-5 <= |amount| < 1e15: the amount is
// scaled into [1e5, 1e6) by a power of ten that a double holds exactly, so the
// scaling rounds once, by far less than 1e-9, and rounding the result to a
// whole number gives the six digits that %g shows. Returns the end of what it
// wrote, or nullptr, for the exact way, when the amount is out of that range
// or the scaled value lies within 1e-9 of a half, where that one rounding
// could tip the result.
inline char* writeEverydayAmount(double amount, char* end) {
  const double magnitude = std::fabs(amount);
  if (!(magnitude >= 1e-5 && magnitude < 1e15)) {
    return nullptr;
  }
  // The decimal exponent, guessed from the binary one (log10 of 2 is
  // 0.30103). Over this range the guess is never too high, since 0.30103
  // exceeds log10 of 2 by too little to pass a whole number below 2^50;
  // when it is one too low, the scaled value shows it.
  int exponent = static_cast<int>(
      std::floor(static_cast<double>(std::ilogb(magnitude)) * 0.30103));
  const auto scaledFor = [magnitude](int guess) {
    const int shift = 5 - guess;
    return shift >= 0
               ? magnitude * powersOfTen[static_cast<std::size_t>(shift)]
               : magnitude / powersOfTen[static_cast<std::size_t>(-shift)];
  };
  double scaled = scaledFor(exponent);
  if (scaled >= 1e6) {
    ++exponent;
    scaled = scaledFor(exponent);
  }
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < 1e-9) {
    return nullptr;
  }
  long digits = static_cast<long>(whole) + (fraction > 0.5 ? 1 : 0);
  if (digits == 1000000) {  // 999999.5 and up round to the next power
    digits = 100000;
    ++exponent;
  }
  // By hand, which is quicker than std::to_chars here (see bench/README.md).
  std::array<char, 6> sixDigits{};
  for (auto place = sixDigits.rbegin(); place != sixDigits.rend(); ++place) {
    *place = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  std::size_t count = sixDigits.size();
  while (sixDigits[count - 1] == '0') {
    --count;
  }
  const std::string_view shown(sixDigits.data(), count);

  const auto put = [&end](std::string_view part) {
    end = std::copy(part.begin(), part.end(), end);
  };
  if (amount < 0) {
    *end++ = '-';
  }
  if (exponent < -4 || exponent >= 6) {
    put(shown.substr(0, 1));
    if (count > 1) {
      put(".");
      put(shown.substr(1));
    }
    put(exponent < 0 ? "e-" : "e+");
    const int size = std::abs(exponent);
    *end++ = static_cast<char>('0' + size / 10);
    *end++ = static_cast<char>('0' + size % 10);
  } else if (exponent < 0) {
    put("0.");
    end = std::fill_n(end, -exponent - 1, '0');
    put(shown);
  } else if (const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
             count > integerDigits) {
    put(shown.substr(0, integerDigits));
    put(".");
    put(shown.substr(integerDigits));
  } else {
    put(shown);
    end = std::fill_n(end, integerDigits - count, '0');
  }
  return end;
}

// The quick way for amounts of whole cents, as money mostly is: from 0.01
// to 9999.99, or whole up to 999999, %g shows every digit, so the text is
// the cents' count written out with the point before the last two digits,
// its trailing zeros dropped. An amount within 1e-9 of a whole count of
// cents once scaled is taken for it: the double nearest a typed amount of
// cents lies far closer than that, and a value 1e-11 off a count of cents
// still rounds to it at six digits. Returns the end of what it wrote, or
// nullptr for any other amount.
inline char* writeCents(double amount, char* end) {
  const double scaled = std::fabs(amount) * 100;
  if (!(scaled >= 1 && scaled < 1e8)) {
    return nullptr;
  }
  auto cents = static_cast<std::uint32_t>(scaled);
  if (scaled - static_cast<double>(cents) > 0.5) {
    ++cents;  // the nearest count; a half is no count of cents anyway
  }
  if (std::fabs(scaled - static_cast<double>(cents)) > 1e-9 ||
      (cents >= 1000000 && cents % 100 != 0)) {
    return nullptr;
  }
  if (amount < 0) {
    *end++ = '-';
  }
  std::array<char, 6> digits{};
  auto* first = digits.end();
  std::uint32_t whole = cents / 100;
  do {
    *--first = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  end = std::copy(first, digits.end(), end);
  if (const std::uint32_t fraction = cents % 100; fraction != 0) {
    *end++ = '.';
    *end++ = static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) {
      *end++ = static_cast<char>('0' + fraction % 10);
    }
  }
  return end;
}

// Room for the text of any amount.
using AmountText = std::array<char, 32>;

// Amounts are written as the stream's default format writes a double:
// printf's %g, six significant digits, in exponent form when the exponent is
// below -4 or from 6 on, with trailing zeros dropped. to_chars gives exactly
// that text; amounts of whole cents and of everyday size take quicker ways
// to the same text.
inline std::string_view formatAmount(double amount, AmountText& text) {
  char* const first = text.data();
  char* end = writeCents(amount, first);
  if (end == nullptr) {
    end = writeEverydayAmount(amount, first);
  }
  if (end == nullptr) {
    end = std::to_chars(first, first + text.size(), amount,
                        std::chars_format::general, 6)
              .ptr;
  }
  return {first, static_cast<std::size_t>(end - first)};
}

#endif
