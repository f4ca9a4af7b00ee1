// Whole sessions: what the user types, and the exact screen and exit status
// that the program gives for it.
#include "transcripts.hpp"

#include <ostream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace transcripts {

void PrintTo(const Transcript& transcript, std::ostream* out) {
  *out << transcript.name;
}

}  // namespace transcripts

namespace {

using transcripts::Transcript;

class Transcripts : public testing::TestWithParam<Transcript> {};

// The session typed as `input`, in the transcript's encoding once its line
// ends are the program's.
void expectTranscript(const Transcript& transcript, const std::string& input) {
  harness::Launch launch;
  launch.lineEndsAsGiven = true;
  const harness::Result result = harness::run(
      transcripts::encoded(harness::withLineEnds(input), transcript.encoding),
      launch);
  ASSERT_FALSE(result.timedOut) << "the program did not end by itself";
  EXPECT_TRUE(harness::sameBytes(transcript.output, result.out));
  EXPECT_EQ(result.status, transcript.status);
  EXPECT_EQ(result.err, "");
}

TEST_P(Transcripts, ScreenAndStatusAreExact) {
  expectTranscript(GetParam(), GetParam().input);
}

// CR LF is one line end, as a session file saved on Windows has it: the same
// session typed with CR LF line ends gives the same screen. Under --crlf the
// line ends go out as CR LF already, and this form would be CR CR LF there;
// it runs on Linux only (see windows.cmake).
TEST_P(Transcripts, SameScreenWithCrLfLineEnds) {
  std::string input;
  for (const char c : GetParam().input) {
    if (c == '\n') {
      input += '\r';
    }
    input += c;
  }
  expectTranscript(GetParam(), input);
}

INSTANTIATE_TEST_SUITE_P(Sessions, Transcripts,
                         testing::ValuesIn(transcripts::sessions()),
                         [](const testing::TestParamInfo<Transcript>& test) {
                           return test.param.name;
                         });

}  // namespace
