// Test runner: the words after the test flags are the command that starts
// the program under test, after --crlf for a program that ends its lines
// with CR LF (a Windows build).
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <iostream>

#include "harness.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int first = 1;
  if (first < argc && std::strcmp(argv[first], "--crlf") == 0) {
    harness::setCrlf(true);
    ++first;
  }
  if (first == argc && !GTEST_FLAG_GET(list_tests)) {
    std::cerr << "usage: " << argv[0]
              << " [test flags] [--crlf] PROGRAM [ARGS...]\n";
    return 2;
  }
  harness::setProgramCommand({argv + first, argv + argc});
  // A program that stops reading must not end the test that feeds it.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));  // cannot fail
  return RUN_ALL_TESTS();
}
