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

TEST_P(Transcripts, ScreenAndStatusAreExact) {
  const Transcript& transcript = GetParam();
  const harness::Result result = harness::run(transcript.input);
  ASSERT_FALSE(result.timedOut) << "the program did not end by itself";
  EXPECT_TRUE(harness::sameBytes(transcript.output, result.out));
  EXPECT_EQ(result.status, transcript.status);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Sessions, Transcripts,
                         testing::ValuesIn(transcripts::sessions()),
                         [](const testing::TestParamInfo<Transcript>& test) {
                           return test.param.name;
                         });

}  // namespace
