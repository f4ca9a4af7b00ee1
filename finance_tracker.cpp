// finance_tracker: a console program that keeps a list of money transactions
// in memory for one run, and adds, lists and totals them through a menu.

// The program's version. CMakeLists.txt reads it from this line for
// project(), so the build, the packages and --version all give this one.
constexpr const char* financeTrackerVersion = "1.1.0";

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// ---- The record of one entry -----------------------------------------------

struct Transaction {
  std::string description;
  double amount;
  std::string date;
  std::string type;
};

// ---- The number format of amounts ------------------------------------------

namespace {

// The powers of ten that a double holds exactly.
constexpr std::array<double, 23> powersOfTen = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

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
  // The decimal exponent, first guessed from the binary one (log10 of 2 is
  // 0.30103); the loop puts right a guess that is one off.
  int exponent = static_cast<int>(
      std::floor(static_cast<double>(std::ilogb(magnitude)) * 0.30103));
  double scaled = 0.0;
  for (;;) {
    const int shift = 5 - exponent;
    scaled = shift >= 0
                 ? magnitude * powersOfTen[static_cast<std::size_t>(shift)]
                 : magnitude / powersOfTen[static_cast<std::size_t>(-shift)];
    if (scaled < 1e5) {
      --exponent;
    } else if (scaled >= 1e6) {
      ++exponent;
    } else {
      break;
    }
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
  // By hand: std::to_chars here costs the listing-heavy benchmark 7% more.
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

// Room for the text of any amount.
using AmountText = std::array<char, 32>;

// Amounts are written as the stream's default format writes a double:
// printf's %g, six significant digits, in exponent form when the exponent is
// below -4 or from 6 on, with trailing zeros dropped. to_chars gives exactly
// that text; amounts of everyday size take a quicker way to the same text.
std::string_view formatAmount(double amount, AmountText& text) {
  char* const first = text.data();
  char* end = writeEverydayAmount(amount, first);
  if (end == nullptr) {
    end = std::to_chars(first, first + text.size(), amount,
                        std::chars_format::general, 6)
              .ptr;
  }
  return {first, static_cast<std::size_t>(end - first)};
}

}  // namespace

// ---- The ledger ------------------------------------------------------------

class FinanceTracker {
 public:
  void addTransaction(const Transaction& transaction) {
    // Each growth moves every record into new memory, which the system
    // hands out a page at a time. Growing four-fold rather than two-fold
    // moves and touches between a third and two thirds less in all; room
    // never used is address space only, never touched. As with any growth,
    // the old and the new block are both held while the records move.
    if (transactions.size() == transactions.capacity()) {
      transactions.reserve(
          std::max<std::size_t>(16, 4 * transactions.capacity()));
    }
    transactions.push_back(transaction);
  }

  void displayTransactions() const {
    // Straight into the stream's buffer, piece by piece: the line is never
    // built as a string of its own.
    std::streambuf& out = *std::cout.rdbuf();
    AmountText amount{};
    for (const Transaction& transaction : transactions) {
      const std::array<std::string_view, 9> line = {
          "Description: ",
          transaction.description,
          ", Amount: ",
          formatAmount(transaction.amount, amount),
          ", Date: ",
          transaction.date,
          ", Type: ",
          transaction.type,
          "\n"};
      for (const std::string_view piece : line) {
        out.sputn(piece.data(), static_cast<std::streamsize>(piece.size()));
      }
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

// ---- Console input and output ----------------------------------------------

namespace {

// Standard output in large blocks: what is written waits here until the
// program is about to wait for input, the block is full, or the run ends.
// A failed write is remembered with its reason, and everything after it is
// refused, so that the run can end as the failure it is.
class OutputBuffer final : public std::streambuf {
 public:
  OutputBuffer() { setp(space.data(), space.data() + space.size()); }

  // The errno of the write that failed; 0 while everything went out.
  int failure() const { return error; }

 protected:
  int sync() override { return drain() ? 0 : -1; }

  int_type overflow(int_type c) override {
    if (!drain()) {
      return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (count > epptr() - pptr()) {
      if (!drain()) {
        return 0;
      }
      if (count > epptr() - pptr()) {  // larger than the block: straight out
        return send(text, static_cast<std::size_t>(count)) ? count : 0;
      }
    }
    std::memcpy(pptr(), text, static_cast<std::size_t>(count));
    pbump(static_cast<int>(count));
    return count;
  }

 private:
  bool drain() {
    const bool sent = send(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(space.data(), space.data() + space.size());
    return sent;
  }

  bool send(const char* data, std::size_t size) {
    if (error == 0 && size > 0 && std::fwrite(data, 1, size, stdout) != size) {
      error = errno != 0 ? errno : EIO;
    }
    return error == 0;
  }

  std::array<char, std::size_t{1} << 16> space{};
  int error = 0;
};

// Writes straight into the output buffer: for the program's short fixed
// texts the formatted stream layer would cost more than the copy itself.
void say(std::string_view text) {
  std::cout.rdbuf()->sputn(text.data(),
                           static_cast<std::streamsize>(text.size()));
}

// Blanks and digits as the stream's formatted reads tell them: those of the
// "C" locale, which the program never changes. c is a byte's value or EOF.
bool isBlank(int c) { return std::isspace(c) != 0; }

bool isDigit(int c) { return std::isdigit(c) != 0; }

// Finds where a number ends as the stream's formatted read of a double
// takes it: an optional sign, digits with at most one decimal point, then,
// once a digit has come, an exponent mark with an optional sign and digits.
// The text may come in pieces; the scan goes on where the last one ended.
class NumberScan {
 public:
  // The first character of [first, last) that is not part of the number,
  // or last when all of them are.
  const char* over(const char* first, const char* last) {
    while (first != last && takes(*first)) {
      ++first;
    }
    return first;
  }

 private:
  enum class Stage { start, mantissa, exponentStart, exponent };

  bool takes(char c) {
    // A sign may open the number, and the exponent.
    const bool sign = c == '+' || c == '-';
    if (stage == Stage::start) {
      stage = Stage::mantissa;
      if (sign) {
        return true;
      }
    } else if (stage == Stage::exponentStart) {
      stage = Stage::exponent;
      if (sign) {
        return true;
      }
    }
    const bool digit = isDigit(static_cast<unsigned char>(c));
    if (stage == Stage::exponent) {
      return digit;
    }
    if (digit) {
      digits = true;
      return true;
    }
    if (c == '.' && !point) {
      point = true;
      return true;
    }
    if ((c == 'e' || c == 'E') && digits) {
      stage = Stage::exponentStart;
      return true;
    }
    return false;
  }

  Stage stage = Stage::start;
  bool digits = false;
  bool point = false;
};

// The text of a number as NumberScan takes it, converted as the stream's
// formatted read of a double converts it. Nullopt where that read fails: no
// number, or one beyond the large end of the double range.
std::optional<double> toAmount(const std::string& text) {
  const char* first = text.data();
  const char* const last = first + text.size();
  if (first != last && *first == '+') {
    ++first;  // from_chars takes no plus sign
  }
  double amount = 0.0;
  const std::from_chars_result read = std::from_chars(first, last, amount);
  if (read.ec == std::errc::invalid_argument || read.ptr != last) {
    return std::nullopt;
  }
  if (read.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value as it was; strtod gives what the stream
    // reads. Too large, ERANGE with +-HUGE_VAL: the stream refuses it. Too
    // small: zero with its sign, or the nearest subnormal.
    errno = 0;
    amount = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE && std::fabs(amount) == HUGE_VAL) {
      return std::nullopt;
    }
  }
  return amount;
}

// Turns each CR LF in [first, last) into one LF, in place, as a Windows
// program's input in text mode reads; a CR that no LF follows stays. Returns
// the end of the text that is left.
char* joinCrLf(char* first, char* const last) {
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

// On Windows, standard input is in text mode: the system has joined each
// CR LF already. Joining again would take the CR of a CR CR LF, which is data
// there.
#ifdef _WIN32
constexpr bool systemJoinsCrLf = true;
#else
constexpr bool systemJoinsCrLf = false;
#endif

// Standard input, read in blocks as it arrives. Before the program waits for
// input that is not there yet, everything written so far is sent, so each
// prompt is on the screen first; input that is already there (a file, or a
// pipe fed ahead) is read without that, and output leaves in large blocks.
class Input {
 public:
  explicit Input(OutputBuffer& out) : output(out) {}

  // The errno of the read that failed; 0 while input was read or simply
  // ended.
  int failure() const { return error; }

  // Skips blanks and line ends; true when nothing else is left: the session
  // is over.
  bool ended() {
    while (isBlank(peek())) {
      ++next;
    }
    return peek() == eof;
  }

  // The choice, read as the stream reads an int: an optional sign, then
  // digits up to the first other character. Nullopt when there is no digit,
  // or the number does not fit an int.
  std::optional<int> readChoice() {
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
    if (!digits || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max()) {
      return std::nullopt;
    }
    return static_cast<int>(value);
  }

  // The amount, read as the stream reads a double; the rest of the line
  // stays, for the date.
  std::optional<double> readAmount() {
    NumberScan scan;
    std::string text;
    while (peek() != eof) {
      const char* const stop = scan.over(next, end);
      text.append(next, static_cast<std::size_t>(stop - next));
      next = stop;
      if (next != end) {
        break;  // a character that is not part of the number ends it
      }
    }
    return toAmount(text);
  }

  // Skips exactly one character, whatever it is.
  void skipOne() {
    if (peek() != eof) {
      ++next;
    }
  }

  // The rest of the current line; its line end is consumed, not stored.
  // False when nothing at all is left. A last line without a line end still
  // counts as a line.
  bool readLine(std::string& line) {
    line.clear();
    if (peek() == eof) {
      return false;
    }
    takeLine([&line](const char* first, std::size_t count) {
      line.append(first, count);
    });
    return true;
  }

  void dropRestOfLine() {
    takeLine([](const char*, std::size_t) {});
  }

 private:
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
      if (std::cin.rdbuf()->in_avail() <= 0) {
        output.pubsync();  // about to wait: show everything written so far
      }
      // Once output is lost, reading on is pointless: the run ends.
      if (output.failure() != 0) {
        return false;
      }
      // A CR held back from the last block comes first.
      const std::size_t held = crHeldBack ? 1 : 0;
      if (crHeldBack) {
        space[0] = '\r';
      }
      // A failed read sets badbit, where the end of input sets only eofbit;
      // errno then holds the system's reason.
      errno = 0;
      if (std::cin.peek() == eof) {
        if (std::cin.bad() && error == 0) {
          error = errno != 0 ? errno : EIO;
        }
        // No LF follows a CR held back: it stays.
        crHeldBack = false;
        next = space.data();
        end = next + held;
        return held != 0;
      }
      // peek() has filled the stream's buffer; take what it holds.
      const auto count = static_cast<std::size_t>(
          std::cin.readsome(space.data() + held,
                            static_cast<std::streamsize>(space.size() - held)));
      if (count == 0) {
        return false;
      }
      takeBlock(held + count);
    } while (next == end);  // a block of a lone CR, held back, is empty
    return true;
  }

  OutputBuffer& output;
  int error = 0;
  // Room for a CR held back and one fill of the stream's own buffer (BUFSIZ,
  // 8 KiB with glibc); were that larger, refill would only come round more
  // often.
  std::array<char, (std::size_t{1} << 13) + 1> space{};
  const char* next = space.data();
  const char* end = space.data();
  bool crHeldBack = false;  // the last block ended with a CR, not given yet
};

// ---- The menu --------------------------------------------------------------

constexpr int addChoice = 1;
constexpr int displayChoice = 2;
constexpr int totalChoice = 3;
constexpr int exitChoice = 4;

constexpr std::string_view menu =
    "\nFinance Tracker Menu:\n"
    "1. Add Transaction\n"
    "2. Display All Transactions\n"
    "3. Display Total Balance\n"
    "4. Exit\n"
    "Enter your choice: ";

// Asks until a number is read; false when the input ends first.
bool askAmount(Input& input, double& amount) {
  while (!input.ended()) {
    if (const std::optional<double> read = input.readAmount()) {
      amount = *read;
      return true;
    }
    say("Invalid amount. Try again.\n");
    input.dropRestOfLine();
    say("Enter amount: ");
  }
  return false;
}

// The entry dialogue; false when the input ends before the entry is whole.
// The choice and the amount are each followed by their line end, which the
// next line read must not take for an empty line: exactly one character is
// skipped, so that text typed after them on the same line is kept.
bool readTransaction(Input& input, Transaction& transaction) {
  say("Enter description: ");
  input.skipOne();
  if (!input.readLine(transaction.description)) {
    return false;
  }
  say("Enter amount: ");
  if (!askAmount(input, transaction.amount)) {
    return false;
  }
  say("Enter date (YYYY-MM-DD): ");
  input.skipOne();
  if (!input.readLine(transaction.date)) {
    return false;
  }
  say("Enter type (Income/Expense): ");
  return input.readLine(transaction.type);
}

// Choices are read by token, so several typed on one line run one after
// another. The end of input ends the session as Exit does.
void runMenu(Input& input, FinanceTracker& tracker) {
  int choice = 0;
  do {
    say(menu);
    if (input.ended()) {
      break;
    }
    const std::optional<int> read = input.readChoice();
    choice = read.value_or(0);
    switch (choice) {
      case addChoice: {
        Transaction transaction;
        if (!readTransaction(input, transaction)) {
          choice = exitChoice;
          break;
        }
        tracker.addTransaction(transaction);
        break;
      }
      case displayChoice:
        tracker.displayTransactions();
        break;
      case totalChoice: {
        AmountText total{};
        say("Total Balance: ");
        say(formatAmount(tracker.getTotalBalance(), total));
        say("\n");
        break;
      }
      case exitChoice:
        break;
      default:
        say("Invalid choice. Try again.\n");
        if (!read) {
          // Not a number, or too large: drop the rest of its line so that
          // the next menu reads what comes after it.
          input.dropRestOfLine();
        }
        break;
    }
  } while (choice != exitChoice);
  say("Exiting...\n");
}

// ---- The command line ------------------------------------------------------

constexpr std::string_view helpText =
    "Usage: finance_tracker [-h | --help | --version]\n"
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
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  the session ended, by Exit or at the end of the input\n"
    "  1  standard input could not be read, standard output could not be\n"
    "     written, or memory ran out\n"
    "  2  the command line was not understood\n"
    "\n"
    "More in the README and in the manual page finance_tracker(1).\n";

constexpr int usageError = 2;

enum class Request { session, help, version, unknown };

struct CommandLine {
  Request request = Request::session;
  std::string_view unknown;  // the argument not understood
};

// Options come first; "--" ends them, as it does for any command, and the
// program takes no operands, so whatever follows it is not understood
// either. A lone "--" asks for the session, as no arguments do.
CommandLine readCommandLine(int argc, char** argv) {
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && (argument == "--help" || argument == "-h")) {
      return {Request::help, {}};
    } else if (options && argument == "--version") {
      return {Request::version, {}};
    } else {
      return {Request::unknown, argument};
    }
  }
  return {};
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
  Input input(output);
  bool outOfMemory = false;
  if (commandLine.request == Request::help) {
    say(helpText);
  } else if (commandLine.request == Request::version) {
    say("finance_tracker ");
    say(financeTrackerVersion);
    say("\n");
  } else {
    FinanceTracker tracker;
    try {
      runMenu(input, tracker);
    } catch (const std::bad_alloc&) {
      // What could not be held is gone with the unwinding; the session
      // ends as at the end of input, with what it showed so far intact.
      outOfMemory = true;
      say("Exiting...\n");
    }
  }

  output.pubsync();
  std::cout.rdbuf(standardOutput);
  if (input.failure() != 0) {
    std::cerr << "finance_tracker: cannot read standard input: "
              << std::strerror(input.failure()) << '\n';
  }
  if (outOfMemory) {
    std::cerr << "finance_tracker: out of memory\n";
  }
  if (output.failure() != 0) {
    std::cerr << "finance_tracker: cannot write standard output: "
              << std::strerror(output.failure()) << '\n';
  }
  const bool failed =
      input.failure() != 0 || outOfMemory || output.failure() != 0;
  return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}
