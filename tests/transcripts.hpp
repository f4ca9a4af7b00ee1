// The transcript table: whole sessions, each with what the user types and
// the exact screen and exit status that the program gives for it. The tests
// replay them, and the fuzzer starts from their inputs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace transcripts {

// How a session file holds what the user types: byte for byte, or in one of
// the encodings that Windows tools write, after its byte-order mark.
enum class Encoding {
  asTyped,
  utf8WithMark,
  utf16LittleEndian,
  utf16BigEndian
};

struct Transcript {
  std::string name;
  std::string input;  // as typed, in UTF-8
  std::string output;
  int status = 0;
  Encoding encoding = Encoding::asTyped;
};

std::vector<Transcript> sessions();

// The session file of `typed` in `encoding`. A sequence of the form of a
// surrogate (ED A0 80) becomes that code unit alone in UTF-16.
std::string encoded(std::string_view typed, Encoding encoding);

}  // namespace transcripts
