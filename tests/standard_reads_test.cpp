// The program reads choices and scans amounts with code of its own, and
// writes everyday amounts by a quick way of its own. Here its screens are
// held against the same sessions worked out with the standard streams: the
// formatted reads of an int and a double, get, getline and ignore, and the
// default format of a double.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "screens.hpp"

namespace {

using namespace screens;

struct Entry {
  std::string description;
  double amount = 0.0;
  std::string date;
  std::string type;
};

// The whole session as the standard streams read and write it.
class StandardSession {
 public:
  explicit StandardSession(const std::string& input) : in(input) {}

  std::string screen() {
    for (;;) {
      out << menu;
      if (ended()) {
        break;
      }
      int choice = 0;
      in >> choice;
      if (choice == 4 || (choice == 1 && !addEntry())) {
        break;
      }
      if (choice == 2) {
        list();
      } else if (choice == 3) {
        total();
      } else if (choice != 1) {
        out << invalidChoice;
        if (in.fail()) {
          dropLine();
        }
      }
    }
    out << exiting;
    return out.str();
  }

 private:
  bool ended() {
    in >> std::ws;
    return in.peek() == std::char_traits<char>::eof();
  }

  void dropLine() {
    in.clear();
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }

  bool readAmount(double& amount) {
    while (!ended()) {
      if (in >> amount) {
        return true;
      }
      out << invalidAmount;
      dropLine();
      out << askAmount;
    }
    return false;
  }

  bool addEntry() {
    Entry entry;
    out << askDescription;
    in.get();
    if (!std::getline(in, entry.description)) {
      return false;
    }
    out << askAmount;
    if (!readAmount(entry.amount)) {
      return false;
    }
    out << askDate;
    in.get();
    if (!std::getline(in, entry.date)) {
      return false;
    }
    out << askType;
    if (!std::getline(in, entry.type)) {
      return false;
    }
    entries.push_back(entry);
    return true;
  }

  void list() {
    for (const Entry& entry : entries) {
      out << "Description: " << entry.description
          << ", Amount: " << entry.amount << ", Date: " << entry.date
          << ", Type: " << entry.type << '\n';
    }
  }

  void total() {
    double balance = 0.0;
    for (const Entry& entry : entries) {
      balance = entry.amount + balance;
    }
    out << "Total Balance: " << balance << '\n';
  }

  std::istringstream in;
  std::ostringstream out;
  std::vector<Entry> entries;
};

// The streams read `input` as the program does once each CR LF is one line
// end.
std::string standardScreen(const std::string& input) {
  return StandardSession(harness::asRead(input)).screen();
}

std::uint64_t sessionSeed() {
  if (const char* chosen = std::getenv("FINANCE_TRACKER_SEED")) {
    return std::strtoull(chosen, nullptr, 10);
  }
  return std::random_device()();
}

// An entry whose amount line is `typed`, followed by a line that a failed
// amount falls back on; with a good amount that line becomes the date.
std::string entryTyped(const std::string& typed) {
  return lines({"1", "x", typed, "0", "d", "t"});
}

std::string closing() { return lines({"2", "3", "4"}); }

// What is typed, and the screen that the program must give for it.
struct Expected {
  std::string input;
  std::string screen;
};

void expectScreen(const Expected& expected) {
  const harness::Result result = harness::run(expected.input);
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(harness::sameBytes(expected.screen, result.out));
}

void expectSameAsStandard(const std::string& input) {
  expectScreen({input, standardScreen(input)});
}

// Amount lines where a reader or a quick writer could go wrong.
const char* const trickyAmounts[] = {
    // signs, points and exponents, whole and cut short
    "0", "-0", "+0", "00012", "-007.50", "+.5", "-.5", ".5", "5.", ".", "-",
    "+", "+-1", "-+1", "--1", "1e5", "1E5", "1e+5", "1e-5", "1e", "1e+", "1e-",
    "1ex", "1e+x", ".e5", "e5", "-e5", "1.2.3", "1e5.5", "1e5e5", "12abc",
    "12.50 extra", "1,000", "0x10", "1_000", " 7",
    // words the standard read does not take
    "nan", "NaN", "inf", "-inf", "infinity", "abc",
    // the edges of the double range
    "1e308", "1.7976931348623157e308", "1.7976931348623159e308", "1e309",
    "-1e999", "1e-307", "2.2250738585072014e-308", "4.9e-324", "2e-324",
    "1e-400", "-1e-400", "1e99999999999999999999", "0e99999",
    // where the six digits round up, or sit on a half
    "999999.5", "999999.4999", "99999.95", "9999995", "1234565", "1234575",
    "0.1234565", "123456.5", "0.00001", "0.0000099999995", "0.0001",
    "0.000099999995", "1e15", "999999999999999.9", "1e-5", "9.999995e-6", "0.1",
    "0.2", "0.3", "1.005", "2.675", "1234.5", "-42.5", "12.345678", "100",
    "1000000", "2500000", "123456", "1234567", "0.000123456789",
    // where the quick ways for whole cents and for plain amounts end
    "0.01", "-0.05", "7.05", "-1234.50", "9999.99", "10000.01", "999999",
    "99999.99", "0.005", "0.009999992", "0.0099999999", "0.0100000001",
    "0.0999995", "123456789012345", "1234567890123456", "12345678901234.5",
    "0.123456789012345", "9007199254740993", "-0.000000000000001", "7.5e",
    "7.5E2", "7.5.2",
    // many digits
    "3.14159265358979323846264338327950288419716939937510",
    "123456789012345678901234567890", "0.000000000000000000000000001"};

TEST(StandardReads, TrickyAmountsReadAndListAsTheStreamsDo) {
  std::string input;
  for (const char* typed : trickyAmounts) {
    input += entryTyped(typed);
  }
  expectSameAsStandard(input + closing());
}

// Input from a file comes in blocks of 64 KiB (8 KiB on Windows). An
// amount with a block's end just before it, after each of its characters,
// or just after it, is read as a whole.
TEST(StandardReads, AmountsCutByTheEndOfABlockReadWhole) {
  const std::string amount = "-1234.56";
  harness::Launch launch;
  launch.input = harness::Input::file;
  for (std::size_t cut = 0; cut <= amount.size(); ++cut) {
    // "1\n", the description and its line end come before the amount.
    const std::string description(65536 - 3 - cut, 'x');
    const std::string input =
        lines({"1", description, amount, "d", "t"}) + closing();
    SCOPED_TRACE("cut after " + std::to_string(cut) + " characters");
    const harness::Result result = harness::run(input, launch);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(harness::sameBytes(standardScreen(input), result.out));
  }
}

// Amounts whose digit and exponent counts run far past anything a double
// holds. The one beyond the range keeps its exponent below 20000, where
// glibc's and MinGW's strtod read alike (see the next test).
TEST(StandardReads, HugeScalesAndExponentsReadAsTheStreamsDo) {
  const std::string zeros(99977, '0');
  const std::string typed[] = {"." + zeros + "1e100001",
                               "." + zeros + "1e100000",
                               "1" + zeros + "e-99999",
                               "1" + zeros + "e-100000",
                               "-0." + zeros + "5e99990",
                               std::string(500, '0') + "1e-400",
                               "-0." + std::string(500, '0') + "1e200"};
  std::string input;
  for (const std::string& amount : typed) {
    input += entryTyped(amount);
  }
  expectSameAsStandard(input + closing());
}

// One entry with the amount line `typed`, then a listing and Exit; on the
// screen, the amount listed as zero or, when `refused`, asked again and then
// read from the next line, 5.
Expected zeroOrRefused(const std::string& typed, bool refused) {
  if (refused) {
    return {lines({"1", "x", typed, "5", "d", "t", "2", "4"}),
            menu + askDescription + askAmount + invalidAmount + askAmount +
                askDate + askType + menu + listed("x", "5", "d", "t") + menu +
                exiting};
  }
  return {lines({"1", "x", typed, "d", "t", "2", "4"}),
          menu + entry + menu + listed("x", "0", "d", "t") + menu + exiting};
}

// A number beyond the double range is read by the system's strtod, as the
// stream reads it there too. Given an exponent past 19999, glibc's takes it
// whole, and MinGW's takes it as 19999 before it counts the digits, which
// moves such a number to the other end of the range: on Windows the first
// amount here reads as zero and the second is refused.
TEST(StandardReads, ExponentsPast19999BeyondTheRangeReadAsTheSystemsStrtod) {
  const std::string zeros(99977, '0');
  const struct {
    std::string typed;
    bool refusedOnLinux;
  } cases[] = {{"." + zeros + "1e999999", true},
               {"1" + zeros + "e-199999", false}};
  for (const auto& amount : cases) {
    const Expected expected = zeroOrRefused(
        amount.typed, amount.refusedOnLinux != harness::windowsTextMode());
    if (!harness::windowsTextMode()) {
      EXPECT_EQ(standardScreen(expected.input), expected.screen);
    }
    expectScreen(expected);
  }
}

// Choice lines, each followed by what an entry needs if it is read as 1.
TEST(StandardReads, ChoicesReadAsTheStreamsDo) {
  const char* const choices[] = {"0",           "+1",
                                 "-1",          "01",
                                 "2147483647",  "2147483648",
                                 "-2147483648", "-2147483649",
                                 "4294967297",  "99999999999999999999999999",
                                 "1.5",         "2e1",
                                 "3x",          "x3",
                                 "+",           "-",
                                 " 2 3 ",       "\t3\v\f\r"};
  std::string input;
  for (const char* choice : choices) {
    input += lines({choice, "y", "1", "d", "t"});
  }
  expectSameAsStandard(input + closing());
}

// Seeded random sessions: amounts from random bit patterns, every magnitude
// and the subnormals included, written as numbers of many forms; and random
// lines of number characters.
TEST(StandardReads, RandomAmountsReadAndListAsTheStreamsDo) {
  const std::uint64_t seed = sessionSeed();
  SCOPED_TRACE("FINANCE_TRACKER_SEED=" + std::to_string(seed));
  std::mt19937_64 random(seed);
  const char* const formats[] = {"%.17g", "%.6g", "%.3e",
                                 "%.10f", "%.0f", "%a"};
  const char alphabet[] = "0123456789+-.eE x";
  for (int session = 0; session < 20; ++session) {
    std::string input;
    for (int i = 0; i < 500; ++i) {
      std::string typed;
      if (i % 4 == 3) {
        const auto length = 1 + random() % 12;
        for (std::uint64_t k = 0; k < length; ++k) {
          typed += alphabet[random() % (sizeof alphabet - 1)];
        }
      } else {
        double value = 0.0;
        const std::uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        if (i % 4 == 1) {
          value = std::ldexp(static_cast<double>(random() % 100000000) / 100,
                             static_cast<int>(random() % 40) - 20);
        }
        char text[512];
        const int length = std::snprintf(
            text, sizeof text,
            formats[random() % (sizeof formats / sizeof *formats)], value);
        typed.assign(text, static_cast<std::size_t>(std::max(length, 0)));
      }
      input += entryTyped(typed);
    }
    expectSameAsStandard(input + closing());
    if (HasFailure()) {
      return;
    }
  }
}

}  // namespace
