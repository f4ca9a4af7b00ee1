// Fuzzes the number reading of input/numbers.hpp against the standard
// stream in the "C" locale, which the program reads as: for a text after
// blanks, what `>> double` and `>> int` take, whether they fail, and the
// double's value. The program's block ends at a random place, where the
// quick way must give up, and NumberScan gets the text in random pieces.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ios>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "../input/numbers.hpp"
#include "checks.hpp"

namespace {

void check(bool holds, const char* what, std::string_view text) {
  if (!holds) {
    static_cast<void>(std::fprintf(stderr, "numbers: %s, for \"%s\"\n", what,
                                   fuzzing::escaped(text).c_str()));
    std::abort();
  }
}

// The same value, and the same sign for zero. No read gives a NaN.
bool sameDouble(double a, double b) {
  return a == b && std::signbit(a) == std::signbit(b);
}

// What a formatted read of `T` takes from `text`: whether it failed, the
// value, and how many characters it used, the blanks before included.
template <typename T>
struct StreamRead {
  bool failed = false;
  T value{};
  std::size_t taken = 0;
};

template <typename T>
StreamRead<T> streamRead(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  StreamRead<T> read;
  in >> read.value;
  read.failed = in.fail();
  read.taken = text.size() - static_cast<std::size_t>(in.rdbuf()->in_avail());
  return read;
}

// isBlank and isDigit tell every byte's value and EOF as the "C" locale
// does.
void checkCharacterClasses() {
  const std::locale& classic = std::locale::classic();
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    check(isBlank(c) == std::isspace(byte, classic), "isBlank differs",
          std::string(1, byte));
    check(isDigit(c) == std::isdigit(byte, classic), "isDigit differs",
          std::string(1, byte));
  }
  check(!isBlank(EOF) && !isDigit(EOF), "EOF is a blank or a digit", "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const bool classesChecked = (checkCharacterClasses(), true);
  static_cast<void>(classesChecked);

  FuzzedDataProvider provider(data, size);
  const auto blockEnd = provider.ConsumeIntegral<std::uint8_t>();
  const auto pieceSeed = provider.ConsumeIntegral<std::uint32_t>();
  const std::string text = provider.ConsumeRemainingBytesAsString();

  std::size_t blanks = 0;
  while (blanks < text.size() &&
         isBlank(static_cast<unsigned char>(text[blanks]))) {
    ++blanks;
  }
  const std::string rest = text.substr(blanks);
  const char* const first = rest.data();

  // >> int: past the same blanks, a sign, then the digits that isDigit
  // tells; it fails without one.
  const StreamRead<int> asInt = streamRead<int>(text);
  std::size_t digitsFrom =
      rest.empty() || (rest[0] != '-' && rest[0] != '+') ? 0 : 1;
  std::size_t digitsTo = digitsFrom;
  while (digitsTo < rest.size() &&
         isDigit(static_cast<unsigned char>(rest[digitsTo]))) {
    ++digitsTo;
  }
  check(asInt.taken == blanks + digitsTo,
        ">> int took other than the blanks, a sign and the digits", text);
  if (digitsTo == digitsFrom) {
    check(asInt.failed, ">> int read a number without a digit", text);
  }

  // >> double: NumberScan takes what it takes, in any pieces, and toAmount
  // converts that as the read does.
  const StreamRead<double> asDouble = streamRead<double>(text);
  NumberScan scan;
  std::size_t scanned = 0;
  std::uint32_t seed = pieceSeed;
  while (scanned < rest.size()) {
    const std::size_t piece =
        std::min<std::size_t>(rest.size() - scanned, 1 + seed % 7);
    seed = seed * 1103515245U + 12345U;
    const char* const stop =
        scan.over(first + scanned, first + scanned + piece);
    const bool wholePiece = stop == first + scanned + piece;
    scanned = static_cast<std::size_t>(stop - first);
    if (!wholePiece) {
      break;
    }
  }
  check(blanks + scanned == asDouble.taken,
        "NumberScan took other than >> double", text);
  const std::optional<double> amount = toAmount(rest.substr(0, scanned));
  check(amount.has_value() == !asDouble.failed,
        "toAmount fails where >> double does not, or the other way", text);
  if (amount) {
    check(sameDouble(*amount, asDouble.value),
          "toAmount's value is not >> double's", text);
  }

  // The quick way, over a block that ends at blockEnd: where it takes a
  // number, the read takes the same, of the same value.
  const std::size_t end = std::min<std::size_t>(blockEnd, rest.size());
  double plain = 0.0;
  if (const char* const stop = scanPlainAmount(first, first + end, plain)) {
    check(!asDouble.failed, "scanPlainAmount read what >> double fails on",
          text);
    check(blanks + static_cast<std::size_t>(stop - first) == asDouble.taken,
          "scanPlainAmount took other than >> double", text);
    check(sameDouble(plain, asDouble.value),
          "scanPlainAmount's value is not >> double's", text);
  }
  return 0;
}
