// Random sessions, each typed into a fresh run of the program. Whatever is
// typed, the run ends by itself with status 0 once its input ends; every
// complete entry shows in every later listing, in entry order, byte for byte
// as typed (a CR just before a line end is part of that line end); and the
// total is the left-to-right sum of the stored amounts.
//
// The sessions come from a seed that a failure prints; PROPERTY_SEED=N
// replays the same sessions.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "harness.hpp"
#include "random.hpp"
#include "screens.hpp"

namespace {

using namespace screens;

constexpr int shards = 8;  // run side by side as separate tests
// Under Wine every session is a Wine start of its own, and one start in some
// few thousand fails inside Wine; the Windows run keeps to fewer sessions.
int sessionsPerShard() { return harness::windowsTextMode() ? 60 : 500; }

std::uint64_t baseSeed() {
  static const std::uint64_t seed = chance::seedFrom("PROPERTY_SEED");
  return seed;
}

using chance::Random;

// What the formatted reads skip before a number.
constexpr std::string_view blanks = " \t\n\v\f\r";
// Bytes that can follow a number without being read as part of it.
constexpr std::string_view afterNumber = " \t,;:/#xX!";
constexpr std::string_view digits = "0123456789";

struct Entry {
  std::string description;
  std::string amount;  // as the program lists it
  double value = 0.0;
  std::string date;
  std::string type;
};

// With the given number of significant digits, as printf's %g writes it.
std::string withDigits(double value, int precision) {
  std::string text(32, '\0');
  text.resize(static_cast<std::size_t>(
      std::snprintf(text.data(), text.size(), "%.*g", precision, value)));
  return text;
}

// What the program stores of a text typed with a line end after it.
std::string storedLine(const std::string& typed) {
  std::string stored = harness::asRead(typed + '\n');
  stored.pop_back();
  return stored;
}

// One session: the bytes typed, and the screen that they call for.
struct Session {
  std::string input;
  std::string screen = menu;
  std::size_t entries = 0;
  std::size_t listings = 0;
};

// Types a random session, keeping the ledger that it builds so far.
class SessionMaker {
 public:
  explicit SessionMaker(std::uint64_t seed) : random(seed) {}

  Session make() {
    const std::size_t commands = random.below(40);
    for (std::size_t i = 0; i < commands; ++i) {
      command();
    }
    end();
    return made;
  }

 private:
  // Any bytes but a line end: mostly printable, with NUL, bytes that are
  // not UTF-8, carriage returns, commas and blanks among them.
  std::string randomText() {
    const std::size_t length =
        random.percent(5) ? random.below(300) : random.below(16);
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) {
      char byte = 0;
      switch (random.below(6)) {
        case 0:
          byte = static_cast<char>(random.below(256));
          break;
        case 1:
          byte = random.pick(std::string_view(" ,\r\t\0\x80\xff\xc3", 8));
          break;
        default:
          byte = static_cast<char>(' ' + random.below(95));
      }
      // In Windows text mode a Ctrl-Z ends the input: no text holds one.
      const bool endsInput = harness::windowsTextMode() && byte == '\x1a';
      bytes += byte == '\n' || endsInput ? ' ' : byte;
    }
    return bytes;
  }

  void skippedBlanks(std::size_t most) {
    for (std::size_t n = random.below(most + 1); n > 0; --n) {
      made.input += random.pick(blanks);
    }
  }

  std::string someDigits(std::size_t least, std::size_t most) {
    std::string text;
    for (std::size_t n = least + random.below(most - least + 1); n > 0; --n) {
      text += random.pick(digits);
    }
    return text;
  }

  // A choice as a number that fits an int, in any of the forms the read
  // takes: signs and leading zeros.
  std::string choiceToken(long long value) {
    std::string token = value < 0 ? "-" : (random.percent(10) ? "+" : "");
    if (random.percent(10)) {
      token.append(random.below(4), '0');
    }
    return token + std::to_string(value < 0 ? -value : value);
  }

  // The rest of a line that the program drops, and its line end.
  void droppedRestOfLine() {
    if (random.percent(50)) {
      made.input += random.pick(afterNumber);
      made.input += randomText();
    }
    made.input += '\n';
  }

  void optionalSign() {
    if (random.percent(50)) {
      made.input += random.pick("+-");
    }
  }

  // A choice that cannot be read: not a number, a lone sign, or a number
  // too large for an int. The rest of its line goes with it. Right after a
  // number only text that is not a number can come, or the two would join.
  void unreadableChoice(bool joined = false) {
    switch (joined ? 0 : random.below(3)) {
      case 0:
        made.input += random.pick("abcnix.*&\x01\x80\xff");
        break;
      case 1:
        made.input += random.pick("+-");
        break;
      default:
        optionalSign();
        made.input += random.pick("123456789");
        made.input += someDigits(10, 40);
    }
    made.screen += invalidChoice + menu;
  }

  // A number that the amount read takes whole, with its value.
  std::pair<std::string, double> number() {
    std::string typed =
        random.percent(30) ? "-" : (random.percent(10) ? "+" : "");
    switch (random.below(6)) {
      case 0:
        typed += someDigits(1, 12);
        break;
      case 1: {
        const std::string whole = someDigits(0, 9);
        typed += whole + "." + someDigits(whole.empty() ? 1 : 0, 8);
        break;
      }
      case 2:
        typed += someDigits(1, 6);
        if (random.percent(50)) {
          typed += "." + someDigits(1, 6);
        }
        typed += random.pick("eE");
        if (random.percent(50)) {
          typed += random.pick("+-");
        }
        typed += std::to_string(random.below(280));
        break;
      case 3: {
        const double mantissa =
            1.0 +
            9.0 * static_cast<double>(random.below(1U << 30)) / (1U << 30);
        typed += withDigits(
            mantissa *
                std::pow(10.0, static_cast<double>(random.below(560)) - 280.0),
            static_cast<int>(1 + random.below(17)));
        break;
      }
      case 4:
        // Large enough to swallow the small ones: the order of the sum
        // shows in the total.
        typed += random.percent(50) ? "1e16" : "3e17";
        break;
      default:
        typed += random.percent(50) ? "0" : "0.0";
    }
    return {typed, std::strtod(typed.c_str(), nullptr)};
  }

  // An amount that cannot be read: not a number, a number cut short, or one
  // beyond the range of a double.
  void unreadableAmount() {
    switch (random.below(3)) {
      case 0:
        made.input += random.pick("abcnix*&\x01\x80\xff");
        break;
      case 1:
        made.input += random.pick("-+.");  // a sign or a point alone
        if (random.percent(50)) {
          made.input += someDigits(1, 3) + random.pick("eE");
        }
        break;
      default:
        optionalSign();
        made.input += random.pick("123456789");
        made.input +=
            someDigits(0, 2) + "e" + std::to_string(400 + random.below(9000));
    }
  }

  // An entry typed through the whole dialogue, or cut off by the end of
  // input at the given step (1 to 5); 0 for a whole entry.
  void typeEntry(int cutAt) {
    made.input += choiceToken(1);
    made.screen += askDescription;
    // The byte after the choice is skipped; the rest of the line is the
    // description.
    made.input += random.percent(70) ? '\n' : random.pick(afterNumber);
    if (cutAt == 1) {
      return;
    }
    Entry added;
    added.description = randomText();
    if (line(added.description, cutAt == 2)) {
      made.screen += askAmount;
      return;
    }
    made.screen += askAmount;
    for (std::size_t bad = random.percent(30) ? 1 + random.below(3) : 0;
         bad > 0; --bad) {
      skippedBlanks(3);
      unreadableAmount();
      made.screen += invalidAmount + askAmount;
      if (cutAt == 3 && bad == 1) {
        if (random.percent(50)) {
          made.input += '\n';
          skippedBlanks(3);
        }
        return;
      }
      droppedRestOfLine();
    }
    if (cutAt == 3) {
      skippedBlanks(3);
      return;
    }
    skippedBlanks(4);
    const auto [typed, value] = number();
    made.input += typed;
    added.value = value;
    added.amount = formatted(value);
    made.screen += askDate;
    if (cutAt == 4 && random.percent(50)) {
      return;
    }
    // The byte after the number is skipped; the rest of the line is the
    // date.
    made.input += random.percent(70) ? '\n' : random.pick(afterNumber);
    added.date = randomText();
    if (cutAt == 4) {
      if (!added.date.empty()) {
        made.input += added.date;
        made.screen += askType;
      }
      return;
    }
    line(added.date, false);
    made.screen += askType;
    added.type = randomText();
    // A last line without its line end still counts: the entry is whole.
    line(added.type, cutAt == 5);
    ledger.push_back(added);
    ++made.entries;
    made.screen += menu;
  }

  // A line that is typed whole; or, when `last`, the last thing typed, with
  // or without its line end (an empty line keeps it, or it would be none).
  // `text` becomes what the program stores of it. Returns `last`.
  bool line(std::string& text, bool last) {
    made.input += text;
    if (!last || text.empty() || random.percent(50)) {
      made.input += '\n';
      text = storedLine(text);
    }
    return last;
  }

  void command() {
    // After a number the next choice needs a blank; text that is not a
    // number may follow it directly.
    const std::size_t kind = random.below(100);
    if (afterChoice && kind >= 90 && random.percent(50)) {
      unreadableChoice(true);
      droppedRestOfLine();
      afterChoice = false;
      return;
    }
    if (afterChoice) {
      made.input += random.pick(blanks);
    }
    skippedBlanks(2);
    afterChoice = false;
    if (kind < 40) {
      typeEntry(0);
    } else if (kind < 55) {
      made.input += choiceToken(2);
      for (const Entry& entry : ledger) {
        made.screen +=
            listed(entry.description, entry.amount, entry.date, entry.type);
      }
      made.screen += menu;
      ++made.listings;
      afterChoice = true;
    } else if (kind < 70) {
      made.input += choiceToken(3);
      double balance = 0.0;
      for (const Entry& entry : ledger) {
        balance = entry.value + balance;
      }
      made.screen += total(formatted(balance)) + menu;
      afterChoice = true;
    } else if (kind < 90) {
      static const long long outside[] = {0,  5,    9,       -1,
                                          -4, 1000, INT_MAX, INT_MIN};
      made.input += choiceToken(outside[random.below(std::size(outside))]);
      made.screen += invalidChoice + menu;
      afterChoice = true;
    } else {
      unreadableChoice();
      droppedRestOfLine();
    }
  }

  void end() {
    if (afterChoice) {
      made.input += random.pick(blanks);
    }
    switch (random.below(5)) {
      case 0:  // Exit, and whatever comes after it is never read
        made.input += choiceToken(4);
        if (random.percent(50)) {
          made.input += random.pick(afterNumber) + randomText() + "\n1\nx\n";
        }
        break;
      case 1:  // only blanks left at the menu
        skippedBlanks(4);
        break;
      case 2:  // an unreadable choice is the last thing typed
        unreadableChoice();
        if (random.percent(50)) {
          droppedRestOfLine();
          skippedBlanks(2);
        }
        break;
      default:  // the input stops inside an entry
        typeEntry(static_cast<int>(1 + random.below(5)));
    }
    made.screen += exiting;
  }

  Random random;
  Session made;
  std::vector<Entry> ledger;
  bool afterChoice = false;
};

class RandomSessions : public testing::TestWithParam<int> {};

TEST_P(RandomSessions, EndByThemselvesAndKeepEveryEntry) {
  const std::uint64_t seed = baseSeed();
  std::size_t entries = 0;
  std::size_t listings = 0;
  for (int i = 0; i < sessionsPerShard(); ++i) {
    const Session session =
        SessionMaker(seed ^ (std::uint64_t{0x9e3779b97f4a7c15} *
                             static_cast<std::uint64_t>(
                                 GetParam() * sessionsPerShard() + i + 1)))
            .make();
    const harness::Result result = harness::run(session.input);
    const auto replay = [&] {
      return testing::Message() << "session " << i << " of shard " << GetParam()
                                << "; replay with PROPERTY_SEED=" << seed;
    };
    ASSERT_FALSE(result.timedOut)
        << "the program did not end by itself; " << replay();
    ASSERT_EQ(result.status, 0) << replay();
    ASSERT_EQ(result.err, "") << replay();
    ASSERT_TRUE(harness::sameBytes(session.screen, result.out)) << replay();
    entries += session.entries;
    listings += session.listings;
  }
  std::cout << sessionsPerShard() << " sessions, " << entries << " entries, "
            << listings << " listings from PROPERTY_SEED=" << seed << '\n';
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomSessions, testing::Range(0, shards));

}  // namespace
