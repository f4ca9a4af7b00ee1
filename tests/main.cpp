// Test runner: the words after the test flags are the command that starts
// the program under test.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

#include "harness.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc < 2 && !GTEST_FLAG_GET(list_tests)) {
    std::cerr << "usage: " << argv[0] << " [test flags] PROGRAM [ARGS...]\n";
    return 2;
  }
  harness::setProgramCommand({argv + 1, argv + argc});
  // A program that stops reading must not end the test that feeds it.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));  // cannot fail
  return RUN_ALL_TESTS();
}
