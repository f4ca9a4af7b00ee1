// Large input: a million entries, one 64 MiB description, a choice of a
// million digits. Each run prints the program's peak memory, measured by
// peak_memory; these runs are slow under the sanitizers, so they get a
// generous time limit.
#include <iostream>
#include <string>

#include "harness.hpp"
#include "screens.hpp"

namespace {

using namespace screens;

constexpr std::chrono::minutes generous{10};

harness::Result runLarge(const std::string& input) {
  harness::Result result = harness::runMeasured(input, generous);
  std::cout << testing::UnitTest::GetInstance()->current_test_info()->name()
            << ": " << input.size() << " bytes in, " << result.out.size()
            << " bytes out, peak memory " << result.peakMemoryKiB << " KiB\n";
  testing::Test::RecordProperty("peak_memory_kib",
                                std::to_string(result.peakMemoryKiB));
  return result;
}

TEST(Stress, AMillionEntriesAreListedInOrderAndTotalled) {
  constexpr int count = 1000000;
  std::string input;
  std::string screen = menu;
  std::string listing;
  double balance = 0.0;
  for (int i = 0; i < count; ++i) {
    const std::string description = "entry " + std::to_string(i);
    const double amount = (i % 2000 - 1000) + 0.25;
    const std::string typed = formatted(amount);
    input.append("1\n").append(description).append("\n").append(typed);
    input.append("\n2026-12-22\nIncome\n");
    screen += entry + menu;
    listing += listed(description, typed, "2026-12-22", "Income");
    balance = amount + balance;
  }
  input += "2\n3\n4\n";
  screen += listing + menu + total(formatted(balance)) + menu + exiting;

  const harness::Result result = runLarge(input);
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(harness::sameBytes(screen, result.out));
}

TEST(Stress, A64MiBDescriptionIsStoredAndListedIntact) {
  // Every byte but the line end, NUL and bytes that are not UTF-8 among
  // them, over and over; in Windows text mode not Ctrl-Z, which ends the
  // input there.
  std::string description(std::size_t{64} << 20, '\0');
  for (std::size_t i = 0; i < description.size(); ++i) {
    const auto byte = static_cast<char>(i % 255);
    const bool endsInput = harness::windowsTextMode() && byte == '\x1a';
    description[i] = byte == '\n' || endsInput ? '\xff' : byte;
  }
  const harness::Result result =
      runLarge("1\n" + description + "\n7\nd\nt\n2\n4\n");
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(harness::sameBytes(
      menu + entry + menu + listed(description, "7", "d", "t") + menu + exiting,
      result.out));
}

TEST(Stress, AChoiceOfAMillionDigits) {
  const std::string million(1000000, '9');
  // Too large for the choice: the rest of its line goes with it.
  harness::Result result = runLarge(million + " 2\n3\n4\n");
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(harness::sameBytes(
      menu + invalidChoice + menu + total("0") + menu + exiting, result.out));

  // A million zeros before the 3 are still the number 3.
  result = runLarge(std::string(1000000, '0') + "3\n4\n");
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(
      harness::sameBytes(menu + total("0") + menu + exiting, result.out));
}

}  // namespace
