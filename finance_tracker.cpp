// finance_tracker: a console program that keeps a list of money transactions
// in memory for one run, and adds, lists and totals them through a menu.

// The program's version. CMakeLists.txt reads it from this line for
// project(), so the build, the packages and --version all give this one.
constexpr const char* financeTrackerVersion = "1.5.0";

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
#ifdef __linux__
#include <sys/mman.h>
#endif

#include "common/front_end.hpp"
#include "common/text.hpp"
#include "input/numbers.hpp"
#include "input/standard_input.hpp"

// ---- The record of one entry -----------------------------------------------

struct Transaction {
  std::string description;
  double amount;
  std::string date;
  std::string type;
};

// ---- The number format of amounts ------------------------------------------

namespace {

// The quick way to an amount's text, for 1e-5 <= |amount| < 1e15: the amount is
// scaled into [1e5, 1e6) by a power of ten that a double holds exactly, so the
// scaling rounds once, by far less than 1e-9, and rounding the result to a
// whole number gives the six digits that %g shows. Returns the end of what it
// wrote, or nullptr, for the exact way, when the amount is out of that range
// or the scaled value lies within 1e-9 of a half, where that one rounding
// could tip the result.
char* writeEverydayAmount(double amount, char* end) {
  const double magnitude = std::fabs(amount);
  if (!(magnitude >= 1e-5 && magnitude < 1e15)) {
    return nullptr;
  }
  // The decimal exponent, guessed from the binary one (log10 of 2 is
  // 0.30103). Over this range the guess is never too high, since 0.30103
  // exceeds log10 of 2 by too little to pass a whole number below 2^50;
  // when it is one too low, the scaled value shows it.
  int exponent = static_cast<int>(
      std::floor(static_cast<double>(std::ilogb(magnitude)) * 0.30103));
  const auto scaledFor = [magnitude](int guess) {
    const int shift = 5 - guess;
    return shift >= 0
               ? magnitude * powersOfTen[static_cast<std::size_t>(shift)]
               : magnitude / powersOfTen[static_cast<std::size_t>(-shift)];
  };
  double scaled = scaledFor(exponent);
  if (scaled >= 1e6) {
    ++exponent;
    scaled = scaledFor(exponent);
  }
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < 1e-9) {
    return nullptr;
  }
  long digits = static_cast<long>(whole) + (fraction > 0.5 ? 1 : 0);
  if (digits == 1000000) {  // 999999.5 and up round to the next power
    digits = 100000;
    ++exponent;
  }
  // By hand, which is quicker than std::to_chars here (see HACKING).
  std::array<char, 6> sixDigits{};
  for (auto place = sixDigits.rbegin(); place != sixDigits.rend(); ++place) {
    *place = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  std::size_t count = sixDigits.size();
  while (sixDigits[count - 1] == '0') {
    --count;
  }
  const std::string_view shown(sixDigits.data(), count);

  const auto put = [&end](std::string_view part) {
    end = std::copy(part.begin(), part.end(), end);
  };
  if (amount < 0) {
    *end++ = '-';
  }
  if (exponent < -4 || exponent >= 6) {
    put(shown.substr(0, 1));
    if (count > 1) {
      put(".");
      put(shown.substr(1));
    }
    put(exponent < 0 ? "e-" : "e+");
    const int size = std::abs(exponent);
    *end++ = static_cast<char>('0' + size / 10);
    *end++ = static_cast<char>('0' + size % 10);
  } else if (exponent < 0) {
    put("0.");
    end = std::fill_n(end, -exponent - 1, '0');
    put(shown);
  } else if (const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
             count > integerDigits) {
    put(shown.substr(0, integerDigits));
    put(".");
    put(shown.substr(integerDigits));
  } else {
    put(shown);
    end = std::fill_n(end, integerDigits - count, '0');
  }
  return end;
}

// The quick way for amounts of whole cents, as money mostly is: from 0.01
// to 9999.99, or whole up to 999999, %g shows every digit, so the text is
// the cents' count written out with the point before the last two digits,
// its trailing zeros dropped. An amount within 1e-9 of a whole count of
// cents once scaled is taken for it: the double nearest a typed amount of
// cents lies far closer than that, and a value 1e-11 off a count of cents
// still rounds to it at six digits. Returns the end of what it wrote, or
// nullptr for any other amount.
char* writeCents(double amount, char* end) {
  const double scaled = std::fabs(amount) * 100;
  if (!(scaled >= 1 && scaled < 1e8)) {
    return nullptr;
  }
  auto cents = static_cast<std::uint32_t>(scaled);
  if (scaled - static_cast<double>(cents) > 0.5) {
    ++cents;  // the nearest count; a half is no count of cents anyway
  }
  if (std::fabs(scaled - static_cast<double>(cents)) > 1e-9 ||
      (cents >= 1000000 && cents % 100 != 0)) {
    return nullptr;
  }
  if (amount < 0) {
    *end++ = '-';
  }
  std::array<char, 6> digits{};
  auto* first = digits.end();
  std::uint32_t whole = cents / 100;
  do {
    *--first = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  end = std::copy(first, digits.end(), end);
  if (const std::uint32_t fraction = cents % 100; fraction != 0) {
    *end++ = '.';
    *end++ = static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) {
      *end++ = static_cast<char>('0' + fraction % 10);
    }
  }
  return end;
}

// Room for the text of any amount.
using AmountText = std::array<char, 32>;

// Amounts are written as the stream's default format writes a double:
// printf's %g, six significant digits, in exponent form when the exponent is
// below -4 or from 6 on, with trailing zeros dropped. to_chars gives exactly
// that text; amounts of whole cents and of everyday size take quicker ways
// to the same text.
std::string_view formatAmount(double amount, AmountText& text) {
  char* const first = text.data();
  char* end = writeCents(amount, first);
  if (end == nullptr) {
    end = writeEverydayAmount(amount, first);
  }
  if (end == nullptr) {
    end = std::to_chars(first, first + text.size(), amount,
                        std::chars_format::general, 6)
              .ptr;
  }
  return {first, static_cast<std::size_t>(end - first)};
}

}  // namespace

// ---- Texts as a terminal shows them ----------------------------------------

namespace {

// Whether standard output is a terminal, asked once: on Windows a console,
// which GetConsoleMode tells apart from the NUL device that _isatty takes
// for a terminal too. There a control character inside a stored text would
// move the cursor or erase what is shown, and a text could hide another
// record, so the listing writes such characters in a visible form.
// Elsewhere the texts go out exactly as stored.
bool outputIsTerminal() {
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

}  // namespace

// ---- The ledger ------------------------------------------------------------

namespace {

// Asks Linux to back the whole pages of [data, data + size) with huge pages
// of 2 MiB, where its transparent huge pages are enabled for the memory a
// program asks them for: a large ledger is touched once, record by record,
// and a fault for each 2 MiB costs far less than one for each 4 KiB. Only
// for blocks of at least 2 MiB, which the allocator maps apart from the
// heap. A hint: where it is refused, or on another system, nothing changes.
void adviseHugePages([[maybe_unused]] void* data,
                     [[maybe_unused]] std::size_t size) {
#ifdef __linux__
  constexpr std::size_t hugePage = std::size_t{1} << 21;
  constexpr std::size_t page = 4096;
  if (size < hugePage) {
    return;
  }
  void* first = data;  // moved up to the first whole page
  if (std::align(page, page, first, size) != nullptr) {
    static_cast<void>(madvise(first, size & ~(page - 1), MADV_HUGEPAGE));
  }
#endif
}

}  // namespace

class FinanceTracker {
 public:
  void addTransaction(const Transaction& transaction) {
    // Each growth moves every record into new memory, which the system
    // hands out a page at a time. Growing four-fold rather than two-fold
    // moves and touches between a third and two thirds less in all; room
    // never used is address space only, never touched, but for the rest of
    // the huge page that the last record is in. As with any growth, the old
    // and the new block are both held while the records move.
    if (transactions.size() == transactions.capacity()) {
      transactions.reserve(
          std::max<std::size_t>(16, 4 * transactions.capacity()));
      adviseHugePages(transactions.data(),
                      transactions.capacity() * sizeof(Transaction));
    }
    transactions.push_back(transaction);
  }

  void displayTransactions() const {
    // Straight into the stream's buffer, piece by piece: the line is never
    // built as a string of its own.
    std::streambuf& out = *std::cout.rdbuf();
    const auto put = [&out](std::string_view piece) {
      out.sputn(piece.data(), static_cast<std::streamsize>(piece.size()));
    };
    // On a terminal the stored texts show their control characters in a
    // visible form, so that each record is one line and erases nothing.
    const bool terminal = outputIsTerminal();
    const auto putText = [&put, terminal](std::string_view text) {
      if (terminal) {
        putVisibly(text, put);
      } else {
        put(text);
      }
    };
    AmountText amount{};
    for (const Transaction& transaction : transactions) {
      put("Description: ");
      putText(transaction.description);
      put(", Amount: ");
      put(formatAmount(transaction.amount, amount));
      put(", Date: ");
      putText(transaction.date);
      put(", Type: ");
      putText(transaction.type);
      put("\n");
    }
  }

  // The type is not consulted: an expense lowers the total only when its
  // amount was typed negative.
  double getTotalBalance() const {
    double balance = 0.0;
    for (const Transaction& transaction : transactions) {
      balance = transaction.amount + balance;
    }
    return balance;
  }

 private:
  std::vector<Transaction> transactions;
};

// ---- The front end of this build -------------------------------------------

// The one place that chooses it: libedit where line editing is built, the
// console on Windows, none otherwise.
#if defined(FINANCE_TRACKER_LINE_EDITING)
#include "terminal/line_editor.hpp"
#elif defined(_WIN32)
#include "terminal/windows_console.hpp"
#endif

namespace {

#if defined(FINANCE_TRACKER_LINE_EDITING)
// For --version's second line.
constexpr std::string_view frontEndName = "line editing: libedit\n";

// The line editor, where standard input and output are a terminal that it
// can drive.
std::unique_ptr<FrontEnd> openFrontEnd() {
  return terminal::LineEditor::open();
}
#elif defined(_WIN32)
constexpr std::string_view frontEndName = "line editing: Windows console\n";

// The console, where standard input or output is one.
std::unique_ptr<FrontEnd> openFrontEnd() {
  return terminal::WindowsConsole::open();
}
#else
constexpr std::string_view frontEndName = "line editing: none\n";

std::unique_ptr<FrontEnd> openFrontEnd() { return nullptr; }
#endif

}  // namespace

// ---- Console output --------------------------------------------------------

namespace {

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

 protected:
  int sync() override { return drain() ? 0 : -1; }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (count > epptr() - pptr()) {
      return spill(text, count);
    }
    std::memcpy(pptr(), text, static_cast<std::size_t>(count));
    pbump(static_cast<int>(count));
    return count;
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
        error = errno != 0 ? errno : EIO;
      }
    }
    return error == 0;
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
void print(std::string_view text) {
  std::cout.rdbuf()->sputn(text.data(),
                           static_cast<std::streamsize>(text.size()));
}

// ---- Console input ---------------------------------------------------------

// What a read asks for: its field, and the prompt that asks it.
struct Question {
  Field field;
  std::string_view prompt;
};

// Whether a line read first skips one character: the line end that a
// number typed before it left.
enum class Skip { none, one };

// Standard input as it comes: a file, a pipe, or a terminal that no front
// end drives. Each prompt goes out as its read begins.
class StandardInput {
 public:
  explicit StandardInput(OutputBuffer& out) : output(out) {}

  // Text run into a number stays for the next read, as the stream's
  // formatted read leaves it.
  static constexpr bool numbersEndAtBlanks = false;

  static void ask(const Question& question) { print(question.prompt); }
  static void closeQuestion(bool /*lineGoesOn*/) {}
  static Outcome whyStopped() { return Outcome::ended; }
  static void took(Field /*field*/, std::string_view /*text*/) {}
  static void stored() {}
  static void refused() {}
  static void listing() {}
  int failure() const { return bytes.failure(); }

  // Up to `room` bytes of standard input, as they come; 0 at its end, or
  // once output is lost, when reading on is pointless. Before the program
  // waits for input that is not there yet, everything written so far is
  // sent, so each prompt is on the screen first; input that is already
  // there (a file, or a pipe fed ahead) is read without that, and output
  // leaves in large blocks.
  std::size_t fill(char* into, std::size_t room) {
    if (!StandardInputBytes::waiting()) {
      output.pubsync();  // about to wait: show everything written so far
    }
    if (output.failure() != 0) {
      return 0;
    }
    return bytes.fill(into, room);
  }

 private:
  OutputBuffer& output;
  StandardInputBytes bytes;
};

// The lines of a front end, as Input's source. The front end shows a prompt
// with the line that answers it. When the rest of an earlier line answers the
// question instead, its prompt goes out once the read is done; or, when the
// read used the line up, it waits for the next line's prompt, so that the row
// goes on as it did (`Enter description: Enter amount: ` after `1 Rent`).
class FrontEndInput {
 public:
  FrontEndInput(OutputBuffer& out, FrontEnd& lines)
      : output(out), frontEnd(lines) {}

  // A line typed at a terminal is judged as typed: a number run into other
  // text (`1,5` or `5€` for an amount, `1abc` for a choice) is refused,
  // where the rest would go into the next field unseen.
  static constexpr bool numbersEndAtBlanks = true;

  // The rows that the prompt ends go out now; its last row waits.
  void ask(const Question& question) {
    asking = &question;
    takenBack = false;
    const std::string_view last = lastRow(question.prompt);
    if (last.size() < question.prompt.size()) {
      showUnshown();
      print(question.prompt.substr(0, question.prompt.size() - last.size()));
    }
    unshown += last;
  }

  // The prompt that the rest of a line answered goes out now, unless the
  // line is used up and the row goes on.
  void closeQuestion(bool lineGoesOn) {
    asking = nullptr;
    if (lineGoesOn || !unreadLine.empty()) {
      showUnshown();
    }
  }

  Outcome whyStopped() {
    asking = nullptr;
    return takenBack ? Outcome::takenBack : Outcome::ended;
  }

  void took(Field field, std::string_view text) { frontEnd.took(field, text); }
  void stored() { frontEnd.stored(); }
  // The refusal's message goes out first, then whatever the front end says
  // of what it dropped.
  void refused() {
    output.pubsync();
    frontEnd.refused();
  }
  void listing() { frontEnd.listing(); }
  int failure() const { return frontEnd.failure(); }

  // Up to `room` bytes of the line that the front end gave; a new line is
  // read only for a question, once the last one is used up, after the
  // prompts not shown yet. 0 at the end of input, and when the line is
  // taken back.
  std::size_t fill(char* into, std::size_t room) {
    if (unreadLine.empty()) {
      if (asking == nullptr || takenBack) {
        return 0;  // the line is over, and nothing asks for another
      }
      output.pubsync();
      if (output.failure() != 0) {
        return 0;  // the terminal refuses what is written to it
      }
      // A line that did not answer the question, an empty one, is asked
      // for again with the last row of the question's prompt.
      const std::string prompt = unshown.empty()
                                     ? std::string(lastRow(asking->prompt))
                                     : std::exchange(unshown, {});
      const TypedLine line = frontEnd.readLine(asking->field, prompt);
      takenBack = line.outcome == Outcome::takenBack;
      if (line.outcome != Outcome::read) {
        return 0;
      }
      unreadLine = line.text;
    }
    const std::size_t count = std::min(room, unreadLine.size());
    std::memcpy(into, unreadLine.data(), count);
    unreadLine.remove_prefix(count);
    return count;
  }

 private:
  // The last row of a prompt: what follows its last line end.
  static std::string_view lastRow(std::string_view prompt) {
    return prompt.substr(prompt.rfind('\n') + 1);
  }

  void showUnshown() {
    print(unshown);
    unshown.clear();
  }

  OutputBuffer& output;
  FrontEnd& frontEnd;
  const Question* asking = nullptr;  // the question of the read under way
  std::string unshown;  // prompts not shown yet, on the row that goes on
  std::string_view unreadLine;  // the rest of the front end's line
  bool takenBack = false;       // the read's line was taken back
};

// Standard input, read in blocks from `Source` and scanned in place. Each
// read is given its question, whose prompt the source shows, and tells the
// source what it took. A session through a pipe or from a file reads
// through StandardInput, whose calls are empty or small, and inlined into
// the menu; the lines of a front end come through FrontEndInput.
//
// What a source has, for Input alone to call:
// - numbersEndAtBlanks, a static constexpr bool: whether a number stands
//   only when a blank, the line end or the input's end follows it, where
//   otherwise the rest stays for the next read;
// - ask(question): a read of the question begins; the source shows its
//   prompt, or keeps it for the line that answers it;
// - fill(into, room): up to `room` bytes of input at `into`; 0 at the end
//   of input, and when no more is to be read for the question;
// - took(field, text): what the read took for its field;
// - closeQuestion(lineGoesOn): the read took its answer; whether the
//   input's line goes on after it, past what the read used;
// - whyStopped(): the read found no answer, and closes the question;
//   Outcome::ended at the end of input, or takenBack;
// - stored(), refused(), listing(): as FrontEnd's, passed on;
// - failure(): the errno of the read that failed, or 0.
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
      amount = toAmount(gathered);
    }
    if (amount && !numberEndsWell()) {
      amount.reset();
    }
    if (amount) {
      source.took(question.field, text);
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

  // A listing is about to be written.
  void listing() { source.listing(); }

 private:
  // The read took its answer.
  Outcome closeQuestion() {
    source.closeQuestion(next != end);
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

  // Skips blanks and line ends; false when nothing else is left.
  bool skipBlanks() {
    while (isBlank(peek())) {
      ++next;
    }
    return peek() != eof;
  }

  // Takes the rest of the current line, its line end included, and hands
  // `keep` the text before the line end, one buffered piece at a time.
  template <typename Keep>
  void takeLine(Keep keep) {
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

  int peek() {
    if (next == end && !refill()) {
      return eof;
    }
    return static_cast<unsigned char>(*next);
  }

  // Makes the first `size` bytes of space the block to read, read as a
  // Windows program reads its input in text mode: each CR LF is one line
  // end, LF. A CR that ends the block is held back until the next block, or
  // the end of input, shows whether an LF follows it. Whatever fills space
  // hands it over here.
  void takeBlock(std::size_t size) {
    next = space.data();
    end = next + size;
    if constexpr (!systemJoinsCrLf) {
      end = joinCrLf(space.data(), space.data() + size);
      crHeldBack = end != next && end[-1] == '\r';
      if (crHeldBack) {
        --end;
      }
    }
  }

  bool refill() {
    do {
      // A CR held back from the last block comes first.
      const std::size_t held = crHeldBack ? 1 : 0;
      if (crHeldBack) {
        space[0] = '\r';
      }
      const std::size_t count =
          source.fill(space.data() + held, space.size() - held);
      if (count == 0) {
        // No LF follows a CR held back: it stays.
        crHeldBack = false;
        next = space.data();
        end = next + held;
        return held != 0;
      }
      takeBlock(held + count);
    } while (next == end);  // a block of a lone CR, held back, is empty
    return true;
  }

  Source source;
  // Room for a CR held back and a block of 64 KiB: fewer reads, each of
  // them from the system, and the numbers and lines that run past a
  // block's end, which are gathered before they are read, fewer too.
  std::array<char, (std::size_t{1} << 16) + 1> space{};
  const char* next = space.data();
  const char* end = space.data();
  bool crHeldBack = false;  // the last block ended with a CR, not given yet
};

// ---- The menu --------------------------------------------------------------

constexpr int addChoice = 1;
constexpr int displayChoice = 2;
constexpr int totalChoice = 3;
constexpr int exitChoice = 4;

// The menu is the choice's prompt.
constexpr Question choiceQuestion = {Field::choice,
                                     "\nFinance Tracker Menu:\n"
                                     "1. Add Transaction\n"
                                     "2. Display All Transactions\n"
                                     "3. Display Total Balance\n"
                                     "4. Exit\n"
                                     "Enter your choice: "};
constexpr Question descriptionQuestion = {Field::description,
                                          "Enter description: "};
constexpr Question amountQuestion = {Field::amount, "Enter amount: "};
constexpr Question dateQuestion = {Field::date, "Enter date (YYYY-MM-DD): "};
constexpr Question typeQuestion = {Field::type,
                                   "Enter type (Income/Expense): "};

// Asks until a number is read, the input ends or the entry is taken back.
template <typename Source>
Outcome askAmount(Input<Source>& input, double& amount) {
  for (;;) {
    std::optional<double> given;
    const Outcome outcome = input.readAmount(amountQuestion, given);
    if (outcome != Outcome::read || given) {
      amount = given.value_or(0.0);
      return outcome;
    }
    print("Invalid amount. Try again.\n");
    input.dropRestOfLine();
    input.refused();
  }
}

// The entry dialogue. The choice and the amount are each followed by their
// line end, which the next line read must not take for an empty line:
// exactly one character is skipped, so that text typed after them on the
// same line is kept.
template <typename Source>
Outcome readTransaction(Input<Source>& input, Transaction& transaction) {
  Outcome outcome =
      input.readLine(descriptionQuestion, Skip::one, transaction.description);
  if (outcome == Outcome::read) {
    outcome = askAmount(input, transaction.amount);
  }
  if (outcome == Outcome::read) {
    outcome = input.readLine(dateQuestion, Skip::one, transaction.date);
  }
  if (outcome == Outcome::read) {
    outcome = input.readLine(typeQuestion, Skip::none, transaction.type);
  }
  return outcome;
}

// Choices are read by token, so several typed on one line run one after
// another. The end of input ends the session as Exit does; an entry taken
// back leaves the ledger as it was.
template <typename Source>
void runMenu(Input<Source>& input, FinanceTracker& tracker) {
  int choice = 0;
  do {
    std::optional<int> given;
    if (input.readChoice(choiceQuestion, given) == Outcome::ended) {
      break;
    }
    choice = given.value_or(0);
    switch (choice) {
      case addChoice: {
        Transaction transaction;
        const Outcome entered = readTransaction(input, transaction);
        if (entered == Outcome::ended) {
          choice = exitChoice;
        } else if (entered == Outcome::read) {
          tracker.addTransaction(transaction);
          input.stored();
        }
        break;
      }
      case displayChoice:
        input.listing();
        tracker.displayTransactions();
        break;
      case totalChoice: {
        AmountText total{};
        print("Total Balance: ");
        print(formatAmount(tracker.getTotalBalance(), total));
        print("\n");
        break;
      }
      case exitChoice:
        break;
      default:
        print("Invalid choice. Try again.\n");
        if (!given) {
          // Not a number, or too large: drop the rest of its line so that
          // the next menu reads what comes after it.
          input.dropRestOfLine();
        }
        input.refused();
        break;
    }
  } while (choice != exitChoice);
  print("Exiting...\n");
}

// ---- The command line ------------------------------------------------------

// The Windows build also answers /? and -?, as Windows console programs
// do, and its manual is an HTML file beside the program.
constexpr std::string_view helpText =
#ifdef _WIN32
    "Usage: finance_tracker [/? | -h | --help | --version]\n"
#else
    "Usage: finance_tracker [-h | --help | --version]\n"
#endif
    "\n"
    "Keeps a list of money transactions in memory for one run: through a\n"
    "numbered menu you add transactions (description, amount, date, type),\n"
    "list them, total them, and exit. Nothing is saved.\n"
    "\n"
    "The session is read from standard input, typed at a terminal or\n"
    "redirected from a file, and the screens are written to standard output.\n"
    "The menu's choices:\n"
    "  1  Add Transaction: asks for the description, amount, date and type\n"
    "  2  Display All Transactions\n"
    "  3  Display Total Balance\n"
    "  4  Exit\n"
    "\n"
    "Options:\n"
#ifdef _WIN32
    "  -h, --help     show this help and exit (so do /? and -?)\n"
#else
    "  -h, --help     show this help and exit\n"
#endif
    "      --version  show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  the session ended, by Exit or at the end of the input\n"
    "  1  standard input could not be read, standard output could not be\n"
    "     written, or memory ran out\n"
    "  2  the command line was not understood\n"
    "\n"
#ifdef _WIN32
    "More in the README and in the manual, finance_tracker.html, beside the\n"
    "program.\n";
#else
    "More in the README and in the manual page finance_tracker(1).\n";
#endif

constexpr int usageError = 2;

enum class Request { session, help, version, unknown };

struct CommandLine {
  Request request = Request::session;
  std::string_view unknown;  // the argument not understood
};

bool asksForHelp(std::string_view argument) {
#ifdef _WIN32
  if (argument == "/?" || argument == "-?") {
    return true;
  }
#endif
  return argument == "--help" || argument == "-h";
}

// Options come first; "--" ends them, as it does for any command, and the
// program takes no operands, so whatever follows it is not understood
// either. A lone "--" asks for the session, as no arguments do.
CommandLine readCommandLine(int argc, char** argv) {
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && asksForHelp(argument)) {
      return {Request::help, {}};
    } else if (options && argument == "--version") {
      return {Request::version, {}};
    } else {
      return {Request::unknown, argument};
    }
  }
  return {};
}

// The session, read through `input`; false when memory ran out.
template <typename Source>
bool runSession(Input<Source>& input) {
  try {
    FinanceTracker tracker;
    runMenu(input, tracker);
    return true;
  } catch (const std::bad_alloc&) {
    // What could not be held is gone with the unwinding; the session
    // ends as at the end of input, with what it showed so far intact.
    print("Exiting...\n");
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Standard input then reads in blocks, and standard output goes straight
  // to the system in the blocks that OutputBuffer makes.
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  // Should that fail, stdout keeps its own buffer: one more copy, no more.
  static_cast<void>(std::setvbuf(stdout, nullptr, _IONBF, 0));

  const CommandLine commandLine = readCommandLine(argc, argv);
  if (commandLine.request == Request::unknown) {
    std::cerr << "finance_tracker: unrecognized argument '"
              << commandLine.unknown << "'\n"
              << "Try 'finance_tracker --help' for more information.\n";
    return usageError;
  }

  OutputBuffer output;
  std::streambuf* const standardOutput = std::cout.rdbuf(&output);
  // The front end outlives the reads and the output; as it ends, whichever
  // way the session ended, it leaves the terminal as it found it.
  std::unique_ptr<FrontEnd> frontEnd;
  bool outOfMemory = false;
  int readFailure = 0;  // the errno of a read that failed
  if (commandLine.request == Request::help) {
    print(helpText);
  } else if (commandLine.request == Request::version) {
    print("finance_tracker ");
    print(financeTrackerVersion);
    print("\n");
    print(frontEndName);
  } else {
    try {
      frontEnd = openFrontEnd();
    } catch (const std::bad_alloc&) {
      // Memory ran out as the front end opened: the session ends before
      // it begins.
      outOfMemory = true;
      print("Exiting...\n");
    }
    const auto session = [&](auto&& input) {
      outOfMemory = !runSession(input);
      readFailure = input.failure();
    };
    if (frontEnd != nullptr) {
      output.sendTo(*frontEnd);
    }
    if (frontEnd != nullptr && frontEnd->readsLines()) {
      session(Input<FrontEndInput>(FrontEndInput(output, *frontEnd)));
    } else if (!outOfMemory) {
      session(Input<StandardInput>(StandardInput(output)));
    }
  }

  output.pubsync();
  std::cout.rdbuf(standardOutput);
  if (readFailure != 0) {
    std::cerr << "finance_tracker: cannot read standard input: "
              << std::strerror(readFailure) << '\n';
  }
  if (outOfMemory) {
    std::cerr << "finance_tracker: out of memory\n";
  }
  if (output.failure() != 0) {
    std::cerr << "finance_tracker: cannot write standard output: "
              << std::strerror(output.failure()) << '\n';
  }
  const bool failed = readFailure != 0 || outOfMemory || output.failure() != 0;
  return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}
