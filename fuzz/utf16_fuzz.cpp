// Fuzzes the byte-order marks and the UTF-16 decoding of common/utf16.hpp:
// the marks that the first bytes are or may become; the same bytes decoded
// whole and in random pieces, compared with a plain decoding of their code
// units, in which a lone surrogate or a last byte alone is U+FFFD; the
// output valid UTF-8 and within the sizes that the header gives.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../common/text.hpp"
#include "../common/utf16.hpp"
#include "../common/utf8.hpp"
#include "checks.hpp"

namespace {

void check(bool holds, const char* what) {
  if (!holds) {
    static_cast<void>(std::fprintf(stderr, "utf16: %s\n", what));
    std::abort();
  }
}

// What the marks promise, for the first bytes of a text.
void checkMark(std::string_view start) {
  const std::string_view utf8 = "\xef\xbb\xbf";
  const std::string_view little = "\xff\xfe";
  const std::string_view big = "\xfe\xff";
  const std::optional<ByteOrderMark> mark = byteOrderMarkOf(start);
  const auto begins = [&start](std::string_view bytes) {
    return start.size() < bytes.size() &&
           bytes.substr(0, start.size()) == start;
  };
  if (start == utf8) {
    check(mark == ByteOrderMark::utf8, "no UTF-8 mark");
  } else if (start == little) {
    check(mark == ByteOrderMark::utf16LittleEndian, "no little-endian mark");
  } else if (start == big) {
    check(mark == ByteOrderMark::utf16BigEndian, "no big-endian mark");
  } else if (begins(utf8) || begins(little) || begins(big)) {
    check(!mark, "a mark told before its last byte");
  } else {
    check(mark == ByteOrderMark::none, "a mark where there is none");
  }
}

void putCode(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
    return;
  }
  std::size_t length = code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  constexpr std::array<unsigned char, 5> leads = {0, 0, 0xc0, 0xe0, 0xf0};
  std::string bytes(length, '\0');
  for (std::size_t i = length; i-- > 1;) {
    bytes[i] = static_cast<char>(0x80U | (code & 0x3fU));
    code >>= 6U;
  }
  bytes[0] = static_cast<char>(leads[length] | code);
  out += bytes;
}

// The UTF-8 of code units, each lone surrogate U+FFFD.
std::string plainDecoding(const std::vector<char16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    const bool high = unit >= 0xd800 && unit <= 0xdbff;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xdc00 &&
        units[i + 1] <= 0xdfff) {
      putCode(0x10000 + ((unit - 0xd800) << 10U) + (units[i + 1] - 0xdc00U),
              out);
      ++i;
    } else if (unit >= 0xd800 && unit <= 0xdfff) {
      putCode(0xfffd, out);
    } else {
      putCode(unit, out);
    }
  }
  return out;
}

// Room for the most that Utf16Bytes may write for `count` bytes, on the
// heap and no larger, so that AddressSanitizer tells a write past it.
class Output {
 public:
  explicit Output(std::size_t count)
      : room(Utf16Bytes::maxOutput(count)), bytes(room) {}

  char* at() { return bytes.data(); }

  std::string taken(const char* end) const {
    const auto size = static_cast<std::size_t>(end - bytes.data());
    check(size <= room, "more output than maxOutput");
    return {bytes.data(), size};
  }

 private:
  std::size_t room;
  std::vector<char> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const bool bigEndian = provider.ConsumeBool();
  const bool joinCrLf = provider.ConsumeBool();
  std::vector<std::size_t> pieces(
      provider.ConsumeIntegralInRange<std::size_t>(0, 8));
  for (std::size_t& piece : pieces) {
    piece = provider.ConsumeIntegralInRange<std::size_t>(1, 9);
  }
  const std::string bytes = provider.ConsumeRemainingBytesAsString();

  for (std::size_t count = 0; count <= std::min<std::size_t>(bytes.size(), 3);
       ++count) {
    checkMark(std::string_view(bytes).substr(0, count));
  }

  // The code units, CR LF joined where asked, a last byte alone U+FFFD.
  std::vector<char16_t> units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned a = static_cast<unsigned char>(bytes[i]);
    const unsigned b = static_cast<unsigned char>(bytes[i + 1]);
    const auto unit =
        static_cast<char16_t>(bigEndian ? a << 8U | b : b << 8U | a);
    if (joinCrLf && unit == 0x0a && !units.empty() && units.back() == 0x0d) {
      units.back() = 0x0a;
    } else {
      units.push_back(unit);
    }
  }
  std::vector<char16_t> withLastByte = units;
  if (bytes.size() % 2 != 0) {
    withLastByte.push_back(0xfffd);
  }
  const std::string expected = plainDecoding(withLastByte);

  // Whole.
  std::string whole;
  {
    Utf16Bytes text(bigEndian, joinCrLf);
    Output out(bytes.size());
    char* end = text.put(bytes.data(), bytes.data() + bytes.size(), out.at());
    end = text.finish(end);
    whole = out.taken(end);
  }
  check(fuzzing::validUtf8(whole), "the output is not valid UTF-8");
  check(whole == expected, "the bytes whole decode otherwise");

  // In pieces, their sizes in turn, an empty one first; each put, and the
  // finish, within the room that maxOutput gives.
  std::string pieced;
  {
    Utf16Bytes text(bigEndian, joinCrLf);
    std::size_t at = 0;
    for (std::size_t i = 0; i == 0 || at < bytes.size(); ++i) {
      const std::size_t count =
          i == 0 ? 0
          : pieces.empty()
              ? bytes.size() - at
              : std::min(bytes.size() - at, pieces[(i - 1) % pieces.size()]);
      Output out(count);
      pieced += out.taken(
          text.put(bytes.data() + at, bytes.data() + at + count, out.at()));
      at += count;
    }
    Output out(0);
    pieced += out.taken(text.finish(out.at()));
  }
  check(pieced == whole, "the bytes in pieces decode otherwise than whole");

  // The console's code units one at a time, into room for maxBytesPerUnit
  // bytes for each.
  std::string fromUnits;
  {
    Utf16Units decoder;
    const std::size_t room = units.size() * Utf16Units::maxBytesPerUnit;
    std::vector<char> out(room);
    char* end = out.data();
    for (const char16_t unit : units) {
      end = decoder.put(unit, end);
    }
    end = decoder.finish(end);
    fromUnits.assign(out.data(), end);
    check(fromUnits.size() <= room, "more than maxBytesPerUnit for each unit");
  }
  check(fromUnits == plainDecoding(units), "the code units decode otherwise");

  // maxInput: its bytes' output fits the room.
  const std::size_t room = bytes.size() * 3;
  check(Utf16Bytes::maxOutput(Utf16Bytes::maxInput(room)) <= room ||
            Utf16Bytes::maxInput(room) == 0,
        "maxInput's bytes may not fit its room");
  return 0;
}
