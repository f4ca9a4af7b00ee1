// The program's edges with its process: the command line, input that cannot
// be read, and memory that runs out. Each case holds standard output,
// standard error and the exit status exactly.
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "screens.hpp"

namespace {

using namespace screens;

// One command line and what must come of it. `name` becomes part of the test's name, so it has to
// be unique and made of letters, digits and underscores.
struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string input;  // standard input; options leave it unread
  std::string out;
  std::string err;
  int status;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; failures then show the name instead of raw bytes.
void PrintTo(const ArgumentCase& argumentCase, std::ostream* out) {
  *out << argumentCase.name;
}

// Total, then exit. The option cases send it too: a program that wrongly went on to run a session
// would show these screens in its output.
const std::string session = lines({"3", "4"});
const std::string sessionScreen = menu + total("0") + menu + exiting;
const std::string version = std::string("finance_tracker ") +
                            FINANCE_TRACKER_VERSION +
                            "\nline editing: " + PROGRAM_LINE_EDITING + "\n";

class CommandLine : public testing::TestWithParam<ArgumentCase> {};

TEST_P(CommandLine, GivesExactOutputAndStatus) {
  const ArgumentCase& argumentCase = GetParam();
  harness::Launch launch;
  launch.arguments = argumentCase.arguments;
  const harness::Result result = harness::run(argumentCase.input, launch);
  ASSERT_FALSE(result.timedOut);
  // The Windows build's help names its own options and manual.
  const bool windowsHelp =
      harness::windowsTextMode() && argumentCase.out == usage;
  EXPECT_TRUE(harness::sameBytes(windowsHelp ? windowsUsage : argumentCase.out,
                                 result.out));
  EXPECT_TRUE(harness::sameBytes(argumentCase.err, result.err));
  EXPECT_EQ(result.status, argumentCase.status);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    testing::Values(
        ArgumentCase{"help", {"--help"}, session, usage, "", 0},
        ArgumentCase{"short_help", {"-h"}, session, usage, "", 0},
        ArgumentCase{"version", {"--version"}, session, version, "", 0},
        // The first argument decides; what follows it is not looked at.
        ArgumentCase{
            "help_before_another", {"--help", "--bogus"}, "", usage, "", 0},
        ArgumentCase{
            "version_before_help", {"--version", "--help"}, "", version, "", 0},
        ArgumentCase{"unknown_before_help",
                     {"--bogus", "--help"},
                     "",
                     "",
                     unrecognized("--bogus"),
                     2},
        ArgumentCase{"unknown_long_option",
                     {"--verbose"},
                     session,
                     "",
                     unrecognized("--verbose"),
                     2},
        ArgumentCase{
            "abbreviated_option", {"--he"}, "", "", unrecognized("--he"), 2},
        ArgumentCase{
            "unknown_short_option", {"-x"}, session, "", unrecognized("-x"), 2},
        ArgumentCase{"operand",
                     {"ledger.txt"},
                     session,
                     "",
                     unrecognized("ledger.txt"),
                     2},
        ArgumentCase{"empty_argument", {""}, "", "", unrecognized(""), 2},
        // "--" ends the options; the program takes no operands after it.
        ArgumentCase{"double_dash_alone_runs_the_session",
                     {"--"},
                     session,
                     sessionScreen,
                     "",
                     0},
        ArgumentCase{"option_after_double_dash",
                     {"--", "--help"},
                     "",
                     "",
                     unrecognized("--help"),
                     2},
        ArgumentCase{
            "second_double_dash", {"--", "--"}, "", "", unrecognized("--"), 2},
        ArgumentCase{"windows_help_after_double_dash",
                     {"--", "/?"},
                     "",
                     "",
                     unrecognized("/?"),
                     2}),
    [](const auto& test) { return std::string(test.param.name); });

struct WindowsHelpCase {
  const char* name;
  std::vector<std::string> arguments;
};

void PrintTo(const WindowsHelpCase& helpCase, std::ostream* out) {
  *out << helpCase.name;
}

// The Windows build answers /? and -? with its help, as Windows console
// programs do; elsewhere they are arguments like any other it does not know.
class WindowsHelp : public testing::TestWithParam<WindowsHelpCase> {};

TEST_P(WindowsHelp, IsTheHelpOnWindowsOnly) {
  const WindowsHelpCase& helpCase = GetParam();
  harness::Launch launch;
  launch.arguments = helpCase.arguments;
  const harness::Result result = harness::run(session, launch);
  ASSERT_FALSE(result.timedOut);
  const bool windows = harness::windowsTextMode();
  const std::string out = windows ? windowsUsage : "";
  const std::string err =
      windows ? "" : unrecognized(helpCase.arguments.front());
  EXPECT_TRUE(harness::sameBytes(out, result.out));
  EXPECT_TRUE(harness::sameBytes(err, result.err));
  EXPECT_EQ(result.status, windows ? 0 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, WindowsHelp,
    testing::Values(WindowsHelpCase{"slash_question", {"/?"}},
                    WindowsHelpCase{"dash_question", {"-?"}},
                    // The first argument decides, as for --help.
                    WindowsHelpCase{"slash_question_before_another",
                                    {"/?", "--bogus"}}),
    [](const auto& test) { return std::string(test.param.name); });

// The reason comes from strerror with the expected errno, so the cases name an error number and
// not its wording.
std::string cannotRead(int error) {
  return std::string("finance_tracker: cannot read standard input: ") +
         std::strerror(error) + "\n";
}

std::string cannotWrite(int error) {
  return std::string("finance_tracker: cannot write standard output: ") +
         std::strerror(error) + "\n";
}

// A standard input that cannot be read, with the errno that a read from it gives.
struct UnreadableCase {
  const char* name;
  harness::Input input;
  int error;
};

void PrintTo(const UnreadableCase& unreadable, std::ostream* out) {
  *out << unreadable.name;
}

class UnreadableInput : public testing::TestWithParam<UnreadableCase> {};

// A read that fails ends the session as the end of input does, but as the
// failure it is.
TEST_P(UnreadableInput, EndsTheSessionWithStatusOneAndTheReason) {
  harness::Launch launch;
  launch.input = GetParam().input;
  // The text is empty because neither kind of input carries any; the harness closes its unused
  // pipe at once.
  const harness::Result result = harness::run("", launch);
  ASSERT_FALSE(result.timedOut);
  // The failure changes standard error and the status, while standard output is the same as for an
  // input that simply ends.
  EXPECT_TRUE(harness::sameBytes(menu + exiting, result.out));
  EXPECT_TRUE(harness::sameBytes(cannotRead(GetParam().error), result.err));
  EXPECT_EQ(result.status, 1);
}

// A directory can be opened but not read, so the read gives EISDIR; with the descriptor closed,
// the read gives EBADF.
INSTANTIATE_TEST_SUITE_P(
    Inputs, UnreadableInput,
    testing::Values(UnreadableCase{"directory", harness::Input::directory,
                                   EISDIR},
                    UnreadableCase{"closed", harness::Input::closed, EBADF}),
    [](const auto& test) { return std::string(test.param.name); });

// The menu fits the output file; the farewell after the failed read does
// not. Each failure has its own line.
TEST(UnreadableInputAndOutput, BothFailuresAreReported) {
  harness::Launch launch;
  launch.input = harness::Input::directory;
  launch.output = harness::Output::limitedFile;
  // Exactly the menu's length: its last byte still fits, and the first byte of the farewell is
  // over the limit and gives EFBIG. A larger limit would let part of the farewell into the file
  // and break the comparison below.
  launch.outputLimit = static_cast<long>(menu.size());
  const harness::Result result = harness::run("", launch);
  ASSERT_FALSE(result.timedOut);
  EXPECT_TRUE(harness::sameBytes(menu, result.out));
  // The order is part of the test: the read fails first, and the write fails when the farewell is
  // sent.
  EXPECT_TRUE(
      harness::sameBytes(cannotRead(EISDIR) + cannotWrite(EFBIG), result.err));
  EXPECT_EQ(result.status, 1);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines this macro under AddressSanitizer, while Clang answers through __has_feature. The
// inner #if stands apart because a compiler without __has_feature could not parse it in the same
// condition. Whichever branch is taken, the constant is defined once.
constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif
#else
constexpr bool addressSanitizer = false;
#endif

// A description larger than all the memory the program may have: the
// session ends with what it showed so far sent, and says why.
TEST(OutOfMemory, EndsTheSessionWithStatusOne) {
  if (addressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer's shadow memory needs far more address "
                    "space than the limit";
  }
  // 64 MiB, or 67108864 bytes. The description is twice that, 134217728 bytes, so it cannot fit
  // however the program stores it. The limit is set in the child, so the test itself can hold the
  // text.
  constexpr long limit = 64L << 20;
  harness::Launch launch;
  launch.addressSpace = limit;
  const std::string huge(2 * static_cast<std::size_t>(limit), 'x');
  const harness::Result result =
      harness::run(lines({"1", "Rent", "-950", "d", "t", "2", "1"}) + huge +
                       "\n5\nd\nt\n4\n",
                   launch);
  ASSERT_FALSE(result.timedOut);
  // Ends with the description prompt and the farewell: no amount prompt follows, so the lines
  // after the huge one go unanswered. The harness copes with a program that leaves input unread,
  // since feed closes the pipe when a write fails.
  EXPECT_TRUE(harness::sameBytes(menu + entry + menu +
                                     listed("Rent", "-950", "d", "t") + menu +
                                     askDescription + exiting,
                                 result.out));
  EXPECT_TRUE(
      harness::sameBytes("finance_tracker: out of memory\n", result.err));
  EXPECT_EQ(result.status, 1);
}

}  // namespace
