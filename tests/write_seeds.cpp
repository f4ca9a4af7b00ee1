// Writes the input of every transcript case to DIR/NAME, one file per case:
// the fuzzer's starting corpus, always in step with the transcript table.
#include <fstream>
#include <iostream>
#include <string>

#include "transcripts.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " DIR\n";
    return 2;
  }
  const std::string directory = argv[1];
  int written = 0;
  for (const transcripts::Transcript& transcript : transcripts::sessions()) {
    // The fuzzer refuses empty files; the empty input is tried anyway.
    if (transcript.input.empty()) {
      continue;
    }
    std::ofstream file(directory + "/" + transcript.name, std::ios::binary);
    file << transcripts::encoded(transcript.input, transcript.encoding);
    if (!file.flush()) {
      std::cerr << "cannot write " << directory << "/" << transcript.name
                << '\n';
      return 1;
    }
    ++written;
  }
  std::cout << written << " seeds written to " << directory << '\n';
  return 0;
}
