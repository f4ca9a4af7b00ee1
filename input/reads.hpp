// The reads of the menu: a choice, an amount and a line, scanned in place
// from blocks of input that a source gives, as the standard stream's
// formatted reads and getline take them. Relies on nothing but the standard
// library, input/numbers.hpp and the seam's words in common/front_end.hpp.
#ifndef FINANCE_TRACKER_INPUT_READS_HPP
#define FINANCE_TRACKER_INPUT_READS_HPP

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "../common/front_end.hpp"
#include "numbers.hpp"

// What a read asks for: its field, and the prompt that asks it.
struct Question {
  Field field;
  std::string_view prompt;
};

// Whether a line read first skips one character: the line end that a
// number typed before it left.
enum class Skip { none, one };

// What a source gives Input, which alone calls it (input/sources.hpp has
// the program's two):
// - numbersEndAtBlanks, a static constexpr bool: whether a number stands
//   only when a blank, the line end or the input's end follows it, where
//   otherwise the rest stays for the next read;
// - ask(question): a read of the question begins; the source shows its
//   prompt, or keeps it for the line that answers it;
// - fill(into, room): up to `room` bytes of input at `into`, with each line
//   ending in LF; 0 at the end of input, and when no more is to be read for
//   the question;
// - took(field, text): what the read took for its field;
// - closeQuestion(): the read took its answer;
// - whyStopped(): the read found no answer, and closes the question;
//   Outcome::ended at the end of input, or takenBack;
// - stored(), refused(), listing(), listed(): as FrontEnd's, passed on;
//   listed() gives whether a Ctrl-C stopped the listing;
// - failure(): the errno of the read that failed, or 0.

// The input of the session, read in blocks from `Source` and scanned in
// place. Each read is given its question, whose prompt the source shows,
// and tells the source what it took.
template <typename Source>
class Input {
 public:
  explicit Input(Source from) : source(std::move(from)) {}

  // The errno of the read that failed; 0 while input was read or simply
  // ended.
  int failure() const { return source.failure(); }

  // The choice, read as the stream reads an int, after blanks and line
  // ends: an optional sign, then digits up to the first other character.
  // Nullopt when there is no digit, or the number does not fit an int. It
  // is never taken back: at the choice, Ctrl-C takes back only its line.
  [[gnu::always_inline]] Outcome readChoice(const Question& question,
                                            std::optional<int>& choice) {
    source.ask(question);
    if (!skipBlanks()) {
      return source.whyStopped();
    }
    const char* const start = next;
    const std::size_t blocksBefore = blocksRead;
    const bool negative = peek() == '-';
    if (negative || peek() == '+') {
      ++next;
    }
    // Past any int, the magnitude is held at a value that no int reaches.
    constexpr long long pastAnyInt = 1LL << 32;
    bool digits = false;
    long long magnitude = 0;
    while (isDigit(peek())) {
      digits = true;
      magnitude = std::min(pastAnyInt, magnitude * 10 + (*next++ - '0'));
    }
    const long long value = negative ? -magnitude : magnitude;
    choice.reset();
    if (digits && numberEndsWell() &&
        value >= std::numeric_limits<int>::min() &&
        value <= std::numeric_limits<int>::max()) {
      choice = static_cast<int>(value);
    }
    if constexpr (Source::numbersEndAtBlanks) {
      if (choice) {
        // Its text as typed, where the number lies in one block.
        source.took(
            question.field,
            blocksRead == blocksBefore
                ? std::string(start, static_cast<std::size_t>(next - start))
                : std::to_string(*choice));
        endLineAtBlanks();
      }
    }
    return closeQuestion();
  }

  // The amount, read as the stream reads a double, after blanks and line
  // ends; the rest of the line stays, for the date. Nullopt when it is no
  // number.
  [[gnu::always_inline]] Outcome readAmount(const Question& question,
                                            std::optional<double>& amount) {
    source.ask(question);
    if (!skipBlanks()) {
      return source.whyStopped();
    }
    // Converted where it lies in the block, by the quick way, when it can;
    // any other number is gathered first, as it may run on past the block.
    std::string gathered;
    std::string_view text;
    double plain = 0.0;
    if (const char* const stop = scanPlainAmount(next, end, plain)) {
      text = std::string_view(next, static_cast<std::size_t>(stop - next));
      next = stop;
      amount = plain;
    } else {
      NumberScan scan;
      while (peek() != eof) {
        const char* const scanned = scan.over(next, end);
        gathered.append(next, static_cast<std::size_t>(scanned - next));
        next = scanned;
        if (next != end) {
          break;  // a character that is not part of the number ends it
        }
      }
      text = gathered;
      // The value alone, not the whole optional: GCC takes the copy of an
      // empty one for a read of its uninitialized value.
      if (const std::optional<double> value = toAmount(gathered)) {
        amount = *value;
      } else {
        amount.reset();
      }
    }
    if (amount && !numberEndsWell()) {
      amount.reset();
    }
    if (amount) {
      source.took(question.field, text);
      endLineAtBlanks();
    }
    return closeQuestion();
  }

  // The rest of the current line; its line end is consumed, not stored. A
  // last line without a line end still counts as a line.
  [[gnu::always_inline]] Outcome readLine(const Question& question, Skip skip,
                                          std::string& line) {
    source.ask(question);
    if (skip == Skip::one && peek() != eof) {
      ++next;
    }
    line.clear();
    if (peek() == eof) {
      return source.whyStopped();
    }
    takeLine([&line](const char* first, std::size_t count) {
      line.append(first, count);
    });
    source.took(question.field, line);
    return closeQuestion();
  }

  void dropRestOfLine() {
    takeLine([](const char*, std::size_t) {});
  }

  // The entry just read is stored.
  void stored() { source.stored(); }

  // The line just read was refused, and its message written.
  void refused() { source.refused(); }

  // A listing is about to be written, and one was written.
  void listing() { source.listing(); }
  // A listing stopped by Ctrl-C takes the rest of its line with it.
  void listed() {
    if (source.listed()) {
      dropRestOfLine();
    }
  }

 private:
  // The read took its answer.
  Outcome closeQuestion() {
    source.closeQuestion();
    return Outcome::read;
  }

  // Whether what follows a number just read lets it stand: anything, or,
  // where the source asks for it, a blank, the line end or the input's end.
  // The character is in the block already, since the number's scan looked
  // at it.
  bool numberEndsWell() {
    if constexpr (Source::numbersEndAtBlanks) {
      const int c = peek();
      return c == eof || c == ' ' || c == '\t' || c == '\n';
    }
    return true;
  }

  // Where the source asks for it, blanks after a number that end its line
  // end it there, so that the next read waits for a line of its own. Only
  // within the block: the rest of a typed line is in it.
  void endLineAtBlanks() {
    if constexpr (Source::numbersEndAtBlanks) {
      const char* blank = next;
      while (blank != end && (*blank == ' ' || *blank == '\t')) {
        ++blank;
      }
      if (blank != end && *blank == '\n') {
        next = blank;
      }
    }
  }

  // Skips blanks and line ends; false when nothing else is left.
  [[gnu::always_inline]] bool skipBlanks() {
    while (isBlank(peek())) {
      ++next;
    }
    return peek() != eof;
  }

  // Takes the rest of the current line, its line end included, and hands
  // `keep` the text before the line end, one buffered piece at a time.
  template <typename Keep>
  [[gnu::always_inline]] void takeLine(Keep keep) {
    while (peek() != eof) {
      const auto left = static_cast<std::size_t>(end - next);
      const auto* lineEnd =
          static_cast<const char*>(std::memchr(next, '\n', left));
      if (lineEnd != nullptr) {
        keep(next, static_cast<std::size_t>(lineEnd - next));
        next = lineEnd + 1;
        return;
      }
      keep(next, left);
      next = end;
    }
  }

  static constexpr int eof = std::char_traits<char>::eof();

  [[gnu::always_inline]] int peek() {
    if (next == end && !refill()) {
      return eof;
    }
    return static_cast<unsigned char>(*next);
  }

  bool refill() {
    ++blocksRead;
    const std::size_t count = source.fill(space.data(), space.size());
    next = space.data();
    end = next + count;
    return count != 0;
  }

  Source source;
  // A block of 64 KiB: fewer reads, each of them from the system, and the
  // numbers and lines that run past a block's end, which are gathered
  // before they are read, fewer too. Larger blocks bought nothing (see
  // bench/README.md) and cost address space.
  std::array<char, std::size_t{1} << 16> space{};
  const char* next = space.data();
  const char* end = space.data();
  std::size_t blocksRead = 0;
};

#endif
