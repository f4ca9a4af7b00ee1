// The program as a person meets it, through a pipe and through a
// pseudo-terminal with TERM=dumb, byte for byte: every prompt arrives before
// the program waits; a CR LF or a UTF-16 character split across two reads
// is read whole; output that cannot be written, and a reader gone.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ostream>
#include <string>

#include "harness.hpp"
#include "screens.hpp"
#include "transcripts.hpp"

namespace {

using namespace screens;
using harness::Session;

class PromptBeforeWait : public testing::TestWithParam<Session::Channel> {};

// Each answer is sent only after its prompt has arrived: a prompt that the
// program kept back while waiting would never come, and the step times out.
TEST_P(PromptBeforeWait, EveryPromptArrivesBeforeTheProgramWaits) {
  Session session(GetParam());
  const std::pair<std::string, std::string> steps[] = {
      {"1\n", askDescription},
      {"Rent\n", askAmount},
      {"twelve\n", invalidAmount + askAmount},
      {"-950\n", askDate},
      {"2026-12-01\n", askType},
      {"Expense\n", menu},
      {"x\n", invalidChoice + menu},
      {"2\n", listed("Rent", "-950", "2026-12-01", "Expense") + menu},
      {"3\n", total("-950") + menu},
      {"4\n", exiting},
  };
  EXPECT_TRUE(harness::sameBytes(menu, session.readUntil(menu)));
  for (const auto& [typed, shown] : steps) {
    session.send(typed);
    ASSERT_TRUE(harness::sameBytes(shown, session.readUntil(shown)))
        << "after typing " << typed;
  }
  EXPECT_EQ(session.waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Channels, PromptBeforeWait,
                         testing::Values(Session::Channel::pipe,
                                         Session::Channel::terminal),
                         [](const auto& test) {
                           return test.param == Session::Channel::pipe
                                      ? "pipe"
                                      : "terminal";
                         });

// A CR LF whose CR ends one read and whose LF begins the next is still one
// line end, after a line and after an amount alike; a CR that the next read
// shows no LF after is data. Each part is sent once the program waits for
// it, so it comes in a read of its own. (Linux only: under --crlf every
// "\n" sent here would go out as CR LF; see windows.cmake.)
TEST(CrLfAcrossReads, IsOneLineEnd) {
  Session session(Session::Channel::pipe);
  const std::pair<std::string, std::string> steps[] = {
      {"1\nRent\r", askDescription},
      {"\n-950\r", askAmount},
      {"\nmid\r", askDate},
      {"month\r\nExpense\r\n2\r\n",
       askType + menu + listed("Rent", "-950", "mid\rmonth", "Expense") + menu},
      {"4\n", exiting},
  };
  EXPECT_TRUE(harness::sameBytes(menu, session.readUntil(menu)));
  for (const auto& [typed, shown] : steps) {
    session.send(typed);
    ASSERT_TRUE(harness::sameBytes(shown, session.readUntil(shown)))
        << "after typing " << testing::PrintToString(typed);
  }
  EXPECT_EQ(session.waitForExit(), 0);
}

// `text`, with the program's line ends, as UTF-16 LE without a mark.
std::string utf16le(std::string_view text) {
  return transcripts::encoded(harness::withLineEnds(text),
                              transcripts::Encoding::utf16LittleEndian)
      .substr(2);
}

// UTF-16 whose reads end within a code unit and within a surrogate pair
// reads as if it came whole. Each read ends where the program has shown a
// prompt and waits for the rest: after the first byte of `R`, and after
// the high surrogate of the date's emoji.
TEST(Utf16AcrossReads, CutUnitsAndPairsAreWhole) {
  Session session(Session::Channel::pipe);
  const std::string choice = utf16le("1 R");
  const std::string emoji = utf16le("\xf0\x9f\x8d\x95");
  const std::pair<std::string, std::string> steps[] = {
      {"\xff\xfe" + choice.substr(0, choice.size() - 1), askDescription},
      {choice.back() + utf16le("ent\n5 ") + emoji.substr(0, 2),
       askAmount + askDate},
      {emoji.substr(2) + utf16le("\nt\n2\n4\n"),
       askType + menu + listed("Rent", "5", "\xf0\x9f\x8d\x95", "t") + menu +
           exiting},
  };
  EXPECT_TRUE(harness::sameBytes(menu, session.readUntil(menu)));
  for (const auto& [sent, shown] : steps) {
    session.sendBytes(sent);
    ASSERT_TRUE(harness::sameBytes(shown, session.readUntil(shown)))
        << "after sending " << testing::PrintToString(sent);
  }
  EXPECT_EQ(session.waitForExit(), 0);
}

// Sessions for output that cannot be written. The program first writes
// when it is about to wait for input; input that is all there from the
// start (a file) keeps it from waiting, and then the first write is the
// block sent when it is full: here a 2 MiB description as it is listed,
// larger than the block.
struct SessionInput {
  const char* name;
  std::string text;
  harness::Input from;
};

const SessionInput sessionInputs[] = {
    {"no input", "", harness::Input::pipe},
    {"an entry listed and totalled",
     lines({"1", "Rent", "-950", "d", "t", "2", "3", "4"}),
     harness::Input::pipe},
    {"a 2 MiB description listed, from a file",
     lines({"1", std::string(std::size_t{2} << 20U, 'x'), "-950", "d", "t", "2",
            "4"}),
     harness::Input::file},
};

harness::Result runWith(const SessionInput& input, harness::Output output) {
  harness::Launch launch;
  launch.input = input.from;
  launch.output = output;
  return harness::run(input.text, launch);
}

struct UnwritableOutput {
  const char* name;
  harness::Output output;
  int error;
};

void PrintTo(const UnwritableOutput& output, std::ostream* out) {
  *out << output.name;
}

class OutputFailure : public testing::TestWithParam<UnwritableOutput> {};

TEST_P(OutputFailure, EndsWithStatusOneAndTheReason) {
  const std::string expected =
      std::string("finance_tracker: cannot write standard output: ") +
      std::strerror(GetParam().error) + "\n";
  for (const SessionInput& input : sessionInputs) {
    SCOPED_TRACE(input.name);
    const harness::Result result = runWith(input, GetParam().output);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(harness::sameBytes(expected, result.err));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputFailure,
    testing::Values(UnwritableOutput{"full_device", harness::Output::fullDevice,
                                     ENOSPC},
                    UnwritableOutput{"closed", harness::Output::closed, EBADF}),
    [](const auto& test) { return test.param.name; });

// As any console program on Linux: the first write to a pipe that nobody
// reads any more ends the program by SIGPIPE, and it says nothing. On
// Windows that write fails, and the program ends as for any output failure,
// with the reason that Linux gives where SIGPIPE is ignored.
void expectReportedFailure(const harness::Result& result) {
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(harness::sameBytes(
      "finance_tracker: cannot write standard output: Broken pipe\n",
      result.err));
}

void expectSilentSigpipe(const harness::Result& result) {
  EXPECT_EQ(result.signal, SIGPIPE);
  EXPECT_EQ(result.err, "");
}

TEST(BrokenPipe, ReaderGoneEndsTheProgramAsOnItsSystem) {
  for (const SessionInput& input : sessionInputs) {
    SCOPED_TRACE(input.name);
    const harness::Result result = runWith(input, harness::Output::readerGone);
    ASSERT_FALSE(result.timedOut);
    if (harness::windowsTextMode()) {
      expectReportedFailure(result);
    } else {
      expectSilentSigpipe(result);
    }
  }
}

}  // namespace
