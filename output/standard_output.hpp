// Standard output for the run: std::cout's text gathered in 1 MiB blocks,
// which go to the system, or to a front end that writes the screen itself;
// whether standard output is a terminal; and the lines that tell a failure
// on standard error. Relies on isatty, and on Windows on GetConsoleMode.
#ifndef FINANCE_TRACKER_OUTPUT_STANDARD_OUTPUT_HPP
#define FINANCE_TRACKER_OUTPUT_STANDARD_OUTPUT_HPP

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX  // keeps std::min and std::max usable
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "../common/front_end.hpp"

// Whether standard output is a terminal, asked once: on Windows a console,
// which GetConsoleMode tells apart from the NUL device that _isatty takes
// for a terminal too. There a control character inside a stored text would
// move the cursor or erase what is shown, and a text could hide another
// record, so the listing writes such characters in a visible form.
// Elsewhere the texts go out exactly as stored.
inline bool outputIsTerminal() {
#ifdef _WIN32
  static const bool terminal = [] {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  }();
#else
  static const bool terminal = isatty(STDOUT_FILENO) != 0;
#endif
  return terminal;
}

// Standard output in large blocks: what is written waits here until the
// program is about to wait for input, the block is full, or the run ends.
// The block is filled to its end before it goes, so that the system takes
// each whole. A failed write is remembered with its reason, and everything
// after it is refused, so that the run can end as the failure it is.
class OutputBuffer final : public std::streambuf {
 public:
  static constexpr std::size_t blockSize = std::size_t{1} << 20;

  OutputBuffer() { setp(space.data(), space.data() + space.size()); }

  // From now on the blocks go to `writer`, a front end that writes the
  // screen itself.
  void sendTo(FrontEnd& writer) { frontEnd = &writer; }

  // The errno of the write that failed; 0 while everything went out.
  int failure() const { return error; }

  // What xsputn does, called without the stream's virtual call, so that
  // the copy of a short text is inlined where it is made.
  [[gnu::always_inline]] std::streamsize put(const char* text,
                                             std::streamsize count) {
    if (count > epptr() - pptr()) {
      return spill(text, count);
    }
    std::memcpy(pptr(), text, static_cast<std::size_t>(count));
    pbump(static_cast<int>(count));
    return count;
  }

  // The buffer that std::cout writes into for the run, while a
  // StandardOutput has it there; null before and after.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
  inline static OutputBuffer* inUse = nullptr;

 protected:
  int sync() override { return drain() ? 0 : -1; }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    return put(text, count);
  }

 private:
  // A text that runs past the block's end: the block is filled, sent, and
  // started anew, as often as the text needs. Out of line, as it runs once
  // a block: inlined into xsputn it would keep the copy of each short text
  // from being inlined where it is made.
  [[gnu::noinline]] std::streamsize spill(const char* text,
                                          std::streamsize count) {
    std::streamsize done = 0;
    for (;;) {
      const std::streamsize part = std::min(count - done, epptr() - pptr());
      std::memcpy(pptr(), text + done, static_cast<std::size_t>(part));
      pbump(static_cast<int>(part));
      done += part;
      if (done == count || !drain()) {
        return done;
      }
    }
  }

  // Sends the block and starts it anew.
  bool drain() {
    const bool sent = send(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(space.data(), space.data() + space.size());
    return sent;
  }

  bool send(const char* data, std::size_t size) {
    if (error == 0 && size > 0) {
      const std::string_view block(data, size);
      const bool written = frontEnd != nullptr ? frontEnd->write(block)
                                               : writeStandardOutput(block);
      if (!written) {
        error = writeError();
      }
    }
    return error == 0;
  }

  // Why the write failed, by errno. Windows' C runtime says EINVAL where
  // the reader of a pipe has gone (the system's ERROR_NO_DATA, or Wine's
  // ERROR_PIPE_NOT_CONNECTED), which is EPIPE everywhere else.
  static int writeError() {
    const int reason = errno != 0 ? errno : EIO;
#ifdef _WIN32
    const DWORD why = GetLastError();
    if (reason == EINVAL && (why == ERROR_NO_DATA || why == ERROR_BROKEN_PIPE ||
                             why == ERROR_PIPE_NOT_CONNECTED)) {
      return EPIPE;
    }
#endif
    return reason;
  }

  // In static storage: too large for a stack (Windows gives the main
  // thread 1 MiB of it), and unlike the heap it cannot run out. The program
  // has one OutputBuffer.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
  inline static std::array<char, blockSize> space{};
  FrontEnd* frontEnd = nullptr;
  int error = 0;
};

// Writes straight into the output buffer: for the program's short fixed
// texts the formatted stream layer would cost more than the copy itself.
[[gnu::always_inline]] inline void print(std::string_view text) {
  const auto count = static_cast<std::streamsize>(text.size());
  if (OutputBuffer::inUse != nullptr) {
    OutputBuffer::inUse->put(text.data(), count);
  } else {
    std::cout.rdbuf()->sputn(text.data(), count);
  }
}

// Sets up the standard streams for the run: standard input is read in
// blocks, straight from the system, and standard output goes to the system
// in the blocks of an OutputBuffer, which std::cout writes into for the
// life of this object.
class StandardOutput {
 public:
  StandardOutput() : previous(takeOver(buffer)) {}
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;
  StandardOutput(StandardOutput&&) = delete;
  StandardOutput& operator=(StandardOutput&&) = delete;
  ~StandardOutput() { finish(); }

  OutputBuffer& blocks() { return buffer; }

  // Sends what is still pending and gives std::cout its own buffer back.
  // The errno of the write that failed, or 0.
  int finish() {
    if (previous != nullptr) {
      buffer.pubsync();
      std::cout.rdbuf(previous);
      previous = nullptr;
    }
    OutputBuffer::inUse = nullptr;
    return buffer.failure();
  }

 private:
  // Gives std::cout `blocks` and returns the buffer it had. Unsynchronised
  // streams get buffers of their own, so that comes first.
  static std::streambuf* takeOver(OutputBuffer& blocks) {
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    // Should that fail, stdout keeps its own buffer: one more copy, no more.
    static_cast<void>(std::setvbuf(stdout, nullptr, _IONBF, 0));
    OutputBuffer::inUse = &blocks;
    return std::cout.rdbuf(&blocks);
  }

  OutputBuffer buffer;
  std::streambuf* previous;
};

// Tells on standard error what went wrong: `what`, with the system's reason
// for `error` when it is not 0.
inline void printError(std::string_view what, int error = 0) {
  std::cerr << "finance_tracker: " << what;
  if (error != 0) {
    std::cerr << ": " << std::strerror(error);
  }
  std::cerr << '\n';
}

#endif
