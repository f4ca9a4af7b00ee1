// Standard input's bytes, as the program's reads scan them: read from the
// system in blocks, a byte-order mark at the start of a file or a pipe
// skipped, UTF-16 after one decoded to UTF-8, and line ends as a Windows
// program's input in text mode reads them, each CR LF one LF.
//
// Relies on POSIX read, poll, fstat and isatty; on Windows on the C runtime's
// _read, _isatty and _setmode, and on std::cin, whose text mode joins each
// CR LF and ends the input at Ctrl-Z. UTF-16 is decoded by
// common/utf16.hpp.
#ifndef FINANCE_TRACKER_INPUT_STANDARD_INPUT_HPP
#define FINANCE_TRACKER_INPUT_STANDARD_INPUT_HPP

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <iostream>
#else
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "../common/utf16.hpp"

// On Windows, standard input is in text mode: the system has joined each
// CR LF already. Joining again would take the CR of a CR CR LF, which is data
// there.
#ifdef _WIN32
inline constexpr bool systemJoinsCrLf = true;
#else
inline constexpr bool systemJoinsCrLf = false;
#endif

// Turns each CR LF in [first, last) into one LF, in place, as a Windows
// program's input in text mode reads; a CR that no LF follows stays. Returns
// the end of the text that is left.
inline char* joinCrLf(char* first, char* const last) {
  char* kept = first;  // where the text left so far ends
  for (;;) {
    auto* const cr = static_cast<char*>(
        std::memchr(first, '\r', static_cast<std::size_t>(last - first)));
    char* const through = cr == nullptr ? last : cr + 1;
    // Until a CR has gone, the text is already in place.
    kept = kept == first ? through : std::copy(first, through, kept);
    if (cr == nullptr) {
      return kept;
    }
    first = through;
    if (first != last && *first == '\n') {
      --kept;
    }
  }
}

// Standard input as it comes, in UTF-8: a file, a pipe, or a terminal that
// no front end drives.
class StandardInputBytes {
 public:
  // The errno of the read that failed; 0 while input was read or simply
  // ended.
  int failure() const { return error; }

#ifdef _WIN32
  // Whether input is there to be read without a wait.
  // A member, as on other systems, where it knows what standard input is.
  // NOLINTNEXTLINE(readability-convert-member-functions-to-static)
  bool waiting() const { return std::cin.rdbuf()->in_avail() > 0; }
#else
  // Whether a read would not wait: a file is always ready, and is not
  // asked; a pipe or a terminal when something is there or the writer is
  // gone.
  bool waiting() const {
    if (regularFile) {
      return true;
    }
    pollfd in{STDIN_FILENO, POLLIN, 0};
    return poll(&in, 1, 0) > 0;
  }
#endif

  // Up to `room` bytes of standard input, as they come; 0 at its end.
  std::size_t fill(char* into, std::size_t room) {
    if (reading != Reading::bytes) {
      return fillOtherwise(into, room);
    }
    const std::size_t count = readBlock(into, room);
    if (count == 0) {
      reading = Reading::ended;  // nothing is read after the end
    }
    return count;
  }

 private:
  // How the input is read, which its first bytes decide.
  enum class Reading { start, bytes, utf16, ended };

#ifdef _WIN32
  // Through the stream, whose text mode joins each CR LF.
  std::size_t readBlock(char* into, std::size_t room) {
    // A failed read sets badbit, where the end of input sets only eofbit;
    // errno then holds the system's reason.
    errno = 0;
    if (std::cin.peek() == std::char_traits<char>::eof()) {
      if (std::cin.bad() && error == 0) {
        error = errno != 0 ? errno : EIO;
      }
      return 0;
    }
    // peek() has filled the stream's buffer; take what it holds.
    return static_cast<std::size_t>(
        std::cin.readsome(into, static_cast<std::streamsize>(room)));
  }
#else
  // Straight from the system, into the block that the reads scan.
  std::size_t readBlock(char* into, std::size_t room) {
    for (;;) {
      const ssize_t count = ::read(STDIN_FILENO, into, room);
      if (count >= 0) {
        return static_cast<std::size_t>(count);
      }
      if (errno != EINTR) {
        if (error == 0) {
          error = errno;
        }
        return 0;
      }
    }
  }
#endif

  [[gnu::noinline]] std::size_t fillOtherwise(char* into, std::size_t room) {
    switch (reading) {
      case Reading::start:
        return start(into, room);
      case Reading::utf16:
        return fillUtf16(into, room);
      default:
        return 0;
    }
  }

  // A file or a pipe may start with a byte-order mark, as Windows tools
  // write one: UTF-8's is skipped, and after UTF-16's the input is read as
  // UTF-16 of its order. The first bytes are read one at a time, and only
  // while they may still be a mark, so that nothing is read ahead of the
  // stream. A terminal's input is read as it comes.
  std::size_t start(char* into, std::size_t room) {
    reading = Reading::bytes;
    if (isTerminal()) {
      return readBlock(into, room);
    }
    setBinaryMode(true);
    std::array<char, 3> first{};
    std::size_t count = 0;
    std::optional<ByteOrderMark> mark = byteOrderMarkOf({});
    while (!mark && readByte(first[count])) {
      ++count;
      mark = byteOrderMarkOf({first.data(), count});
    }
    switch (mark.value_or(ByteOrderMark::none)) {
      case ByteOrderMark::utf8:
        setBinaryMode(false);
        return readBlock(into, room);
      case ByteOrderMark::utf16LittleEndian:
      case ByteOrderMark::utf16BigEndian:
        // The system's text mode would join the bytes 0D 0A, wherever
        // they are, and end the input at 1A; it stays off.
        utf16 = std::make_unique<Utf16Input>(
            *mark == ByteOrderMark::utf16BigEndian, systemJoinsCrLf);
        reading = Reading::utf16;
        return fillUtf16(into, room);
      default:
        break;
    }
    std::memcpy(into, first.data(), count);
    if constexpr (systemJoinsCrLf) {
      count = asTextMode(into, count, room);
      setBinaryMode(false);
    }
    return count;
  }

  // Up to `room` bytes of UTF-8, from UTF-16 read in blocks.
  std::size_t fillUtf16(char* into, std::size_t room) {
    // The reads' room is kilobytes: `take` is never 0, which would read as
    // the end of input.
    const std::size_t take =
        std::min(utf16->block.size(), Utf16Bytes::maxInput(room));
    char* end = into;
    while (end == into) {
      const std::size_t count = readBlock(utf16->block.data(), take);
      if (count == 0) {
        reading = Reading::ended;
        return static_cast<std::size_t>(utf16->text.finish(into) - into);
      }
      end = utf16->text.put(utf16->block.data(), utf16->block.data() + count,
                            into);
    }
    return static_cast<std::size_t>(end - into);
  }

  // The first `count` bytes at `text`, read by hand, as the system's text
  // mode reads them: its last may be a CR, whose LF would join it, or a
  // Ctrl-Z, which ends the input. Returns the count then.
  std::size_t asTextMode(char* text, std::size_t count, std::size_t room) {
    while (count != 0 && count < room && text[count - 1] == '\r' &&
           readByte(text[count])) {
      if (text[count] == '\n') {
        text[count - 1] = '\n';
      } else {
        ++count;
      }
    }
    if (count != 0 && text[count - 1] == '\x1a') {
      reading = Reading::ended;
      --count;
    }
    return count;
  }

  // Reads one byte of standard input into `byte`; false at its end, or when
  // the read failed, with its errno kept.
  bool readByte(char& byte) {
    for (;;) {
#ifdef _WIN32
      const int count = _read(0, &byte, 1);
#else
      const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
#endif
      if (count == 1) {
        return true;
      }
      if (count == 0 || errno != EINTR) {
        if (count < 0 && error == 0) {
          error = errno;
        }
        return false;
      }
    }
  }

  static bool isTerminal() {
#ifdef _WIN32
    return _isatty(0) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
  }

  // Standard input's text mode on Windows, off while the first bytes are
  // read and for UTF-16; elsewhere there is none.
  static void setBinaryMode([[maybe_unused]] bool binary) {
#ifdef _WIN32
    static_cast<void>(_setmode(0, binary ? _O_BINARY : _O_TEXT));
#endif
  }

  // UTF-16 input: its blocks as read, and their decoding.
  struct Utf16Input {
    Utf16Input(bool bigEndian, bool joinCrLf) : text(bigEndian, joinCrLf) {}
    Utf16Bytes text;
    std::array<char, std::size_t{1} << 12> block{};
  };

#ifndef _WIN32
  const bool regularFile = [] {
    struct stat status {};
    return fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode);
  }();
#endif
  int error = 0;
  Reading reading = Reading::start;
  std::unique_ptr<Utf16Input> utf16;
};

#endif
