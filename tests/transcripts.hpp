// The transcript table: whole sessions, each with what the user types and
// the exact screen and exit status that the program gives for it. The tests
// replay them, and the fuzzer starts from their inputs.
#pragma once

#include <string>
#include <vector>

namespace transcripts {

struct Transcript {
  std::string name;
  std::string input;
  std::string output;
  int status = 0;
};

std::vector<Transcript> sessions();

}  // namespace transcripts
