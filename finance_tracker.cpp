// finance_tracker: a console program that keeps a list of money transactions
// in memory for one run, and adds, lists and totals them through a menu.

// The program's version. CMakeLists.txt reads it from this line for
// project(), so the build, the packages and --version all give this one.
constexpr const char* financeTrackerVersion = "1.4.0";

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <exception>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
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
#include <sys/select.h>
#include <unistd.h>
#endif

#ifdef FINANCE_TRACKER_LINE_EDITING
#include <histedit.h>
#endif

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

// The length of the valid UTF-8 sequence that `text` starts with, or 0 when
// it starts with none: no overlong forms, no surrogates, nothing past
// U+10FFFF. A fixed decoder, whatever the locale says.
std::size_t utf8Length(std::string_view text) {
  const auto byte = [&text](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0U;
  };
  const unsigned lead = byte(0);
  std::size_t length = 0;
  unsigned low = 0x80;  // the range of the second byte
  unsigned high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    low = lead == 0xe0 ? 0xa0 : low;
    high = lead == 0xed ? 0x9f : high;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    low = lead == 0xf0 ? 0x90 : low;
    high = lead == 0xf4 ? 0x8f : high;
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) {
      return 0;
    }
  }
  return length;
}

// Hands `put` the text as a terminal should get it: C0 controls but tab, and
// DEL, in caret notation (^[, ^M, ^?); the C1 controls U+0080 to U+009F as
// \u0080 to \u009f; a byte 0x80 to 0x9F outside valid UTF-8 as \x80 to \x9f,
// since an 8-bit terminal takes 0x9B for the start of a control sequence.
// Everything else goes unchanged, in runs as long as possible.
template <typename Put>
void putVisibly(std::string_view text, Put put) {
  constexpr std::string_view hexDigits = "0123456789abcdef";
  std::size_t plain = 0;  // where the run of unchanged bytes began
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::array<char, 6> shown{};
    std::string_view form;
    std::size_t length = 1;
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
      shown = {'^', static_cast<char>(byte ^ 0x40U)};
      form = {shown.data(), 2};
    } else if (byte >= 0x80) {
      length = utf8Length(text.substr(i));
      const auto second =
          length == 2 ? static_cast<unsigned char>(text[i + 1]) : 0U;
      if (byte == 0xc2 && second >= 0x80 && second <= 0x9f) {
        shown = {'\\',
                 'u',
                 '0',
                 '0',
                 hexDigits[second >> 4U],
                 hexDigits[second & 0xfU]};
        form = {shown.data(), 6};
      } else if (length == 0 && byte <= 0x9f) {
        shown = {'\\', 'x', hexDigits[byte >> 4U], hexDigits[byte & 0xfU]};
        form = {shown.data(), 4};
      }
      length = std::max<std::size_t>(length, 1);
    }
    if (form.empty()) {
      i += length;
      continue;
    }
    if (i > plain) {
      put(text.substr(plain, i - plain));
    }
    put(form);
    i += length;
    plain = i;
  }
  if (plain < text.size()) {
    put(text.substr(plain));
  }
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

// ---- Console output --------------------------------------------------------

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
  // Sends the block and starts it anew.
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

// ---- The line editor at a terminal -----------------------------------------

// What the menu reads, each with a history of its own at a terminal.
enum class Field { choice, description, amount, date, type };

// How a read ended: with what it asked for, at the end of the input, or
// taken back at a terminal by Ctrl-C.
enum class Outcome { read, ended, takenBack };

// A line that the line editor hands over, and how its read ended.
struct EditedLine {
  Outcome outcome = Outcome::ended;
  std::string_view text;  // with its line end; valid until the next read
};

#ifdef FINANCE_TRACKER_LINE_EDITING

// -- The terminal, as libedit drives it

// libedit on standard input and output: its own interface, so that no
// settings file is read and each field can keep a history of its own.
class Terminal {
 public:
  // The terminal, when standard input and output are one that libedit can
  // drive: TERM set, not "dumb" or "emacs", and known to the terminal
  // database, and a character type to decode what is typed. Otherwise
  // nullptr, and input is read as it comes.
  static std::unique_ptr<Terminal> open() {
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
      return nullptr;
    }
    const char* const term = std::getenv("TERM");
    if (term == nullptr || std::string_view(term).empty() ||
        std::string_view(term) == "dumb" || std::string_view(term) == "emacs") {
      return nullptr;
    }
    if (!setCharacterType()) {
      return nullptr;
    }
    std::unique_ptr<Terminal> terminal(new Terminal);
    if (!terminal->start()) {
      static_cast<void>(std::setlocale(LC_CTYPE, "C"));
      return nullptr;
    }
    return terminal;
  }

  EditLine* editLine() const { return el.get(); }

  // The editor's drawing, and what the program writes among it.
  void show(std::string_view text) const {
    static_cast<void>(std::fwrite(text.data(), 1, text.size(), screen.get()));
    static_cast<void>(std::fflush(screen.get()));
  }

  // The terminal in the editor's mode, keys one by one and no echo; and
  // back as the user had it.
  void take() const { el_set(el.get(), EL_PREP_TERM, 1); }
  void release() const { el_set(el.get(), EL_PREP_TERM, 0); }

  // After fg, or at a new window size: the prompt and the line drawn anew
  // at the window's width from the start of the cursor's row. Nothing above
  // that row is touched: a terminal may or may not have rewrapped it. After
  // fg the terminal is taken again first, since the shell may have set it
  // its own way; at a new size it stays in the editor's mode throughout, so
  // that no key typed meanwhile meets the terminal's own line editing.
  void redraw(bool takeAgain) const {
    if (takeAgain) {
      release();
      take();
    }
    el_resize(el.get());
    static_cast<void>(std::fputs("\r", screen.get()));
    el_set(el.get(), EL_ECHOTC, "cd", nullptr);  // clear to the screen's end
    el_set(el.get(), EL_REFRESH);
  }

  // The window's width in columns.
  std::size_t width() const {
    int columns = 0;
    el_get(el.get(), EL_GETTC, "co", &columns);
    return columns > 0 ? static_cast<std::size_t>(columns) : 80;
  }

 private:
  Terminal() = default;

  // LC_CTYPE from the environment, for libedit to decode characters by; the
  // C locale knows no multibyte characters, so C.UTF-8 stands in for it. A
  // real locale of another character set is kept: libedit decodes it, and
  // UTF-8 would drop what the user types.
  static bool setCharacterType() {
    const char* locale = std::setlocale(LC_CTYPE, "");
    if (locale == nullptr || std::string_view(locale) == "C" ||
        std::string_view(locale) == "POSIX") {
      locale = std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    if (locale == nullptr) {
      static_cast<void>(std::setlocale(LC_CTYPE, "C"));
      return false;
    }
    return true;
  }

  bool start() {
    complaints.file.reset(open_memstream(&complaints.text, &complaints.size));
    if (complaints.file == nullptr) {
      return false;
    }
    // The editor's drawing goes out in blocks through a stream of its own,
    // which libedit flushes as it waits for a key; standard output stays
    // unbuffered, for OutputBuffer.
    const int screenCopy = dup(STDOUT_FILENO);
    if (screenCopy < 0) {
      return false;
    }
    std::FILE* const screenFile = fdopen(screenCopy, "w");
    if (screenFile == nullptr) {
      // A failed fdopen leaves the descriptor open; cppcheck takes it as
      // closed by fdopen all the same.
      // cppcheck-suppress doubleFree
      static_cast<void>(close(screenCopy));
      return false;
    }
    screen.reset(screenFile);
    // libedit says on its error stream when the terminal database does not
    // know TERM; that goes here and is never shown, and the program reads
    // without the editor.
    el.reset(
        el_init("finance_tracker", stdin, screen.get(), complaints.file.get()));
    return el != nullptr && std::fflush(complaints.file.get()) == 0 &&
           complaints.size == 0;
  }

  struct EditLineEnd {
    void operator()(EditLine* editLine) const { el_end(editLine); }
  };
  struct FileClose {
    void operator()(std::FILE* file) const {
      static_cast<void>(std::fclose(file));  // NOLINT(*-owning-memory)
    }
  };
  // libedit's error stream, in memory that the C library hands out.
  struct Complaints {
    std::unique_ptr<std::FILE, FileClose> file;
    char* text = nullptr;
    std::size_t size = 0;
    Complaints() = default;
    Complaints(const Complaints&) = delete;
    Complaints& operator=(const Complaints&) = delete;
    Complaints(Complaints&&) = delete;
    Complaints& operator=(Complaints&&) = delete;
    ~Complaints() {
      file.reset();
      std::free(text);  // NOLINT(*-no-malloc,*-owning-memory)
    }
  };

  // Destroyed in reverse: the editor ends, and puts the terminal back as it
  // was, before its streams close.
  Complaints complaints;
  std::unique_ptr<std::FILE, FileClose> screen;
  std::unique_ptr<EditLine, EditLineEnd> el;
};

// -- Signals while a line is read

// The signals of keys and of the window, caught only while a line is read;
// elsewhere they do what they did. They stay blocked but while the reader
// of keys waits, so their handler, which only notes them, runs there alone,
// and the reader acts on them in the program's own flow. A signal that the
// parent ignores stays ignored.
class Signals {
 public:
  void catchAll() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : caught) {
      sigaddset(&blocked, signal);
    }
    sigprocmask(SIG_BLOCK, &blocked, &before);
    const struct sigaction action = noting();
    for (std::size_t i = 0; i < caught.size(); ++i) {
      installed[i] = sigaction(caught[i], nullptr, &previous[i]) == 0 &&
                     previous[i].sa_handler != SIG_IGN &&
                     sigaction(caught[i], &action, nullptr) == 0;
    }
  }

  // Their own actions again; then a signal that came since the last wait
  // takes effect, with the terminal as the user had it.
  void releaseAll() {
    for (std::size_t i = 0; i < caught.size(); ++i) {
      if (installed[i]) {
        static_cast<void>(sigaction(caught[i], &previous[i], nullptr));
        installed[i] = false;
      }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }

  // The mask for the wait for a key: the one from before, which lets the
  // caught signals in.
  const sigset_t* waitMask() const { return &before; }

  // Acts on the signals noted since the last call: Ctrl-\, Ctrl-Z, a
  // hang-up or a kill do what they do by default, with the terminal put
  // back first; after fg, or at a new window size, the line is drawn again.
  // True when Ctrl-C came, which is the reader's to hand on.
  bool actOnNoted(const Terminal& terminal) {
    bool interrupted = false;
    bool resized = false;
    bool continued = false;
    for (std::size_t i = 0; i < caught.size(); ++i) {
      if (noted[i] == 0) {
        continue;
      }
      noted[i] = 0;
      const int signal = caught[i];
      if (signal == SIGINT) {
        interrupted = true;
        continue;
      }
      if (signal == SIGWINCH) {
        resized = true;
        continue;
      }
      if (signal != SIGCONT) {
        terminal.release();
        raise(signal);
      }
      continued = true;
    }
    if (resized || continued) {
      terminal.redraw(continued);
    }
    return interrupted;
  }

 private:
  // Does what the signal does when it is not caught: stops the program, or
  // ends it. Back from a stop, it is caught again.
  void raise(int signal) {
    const std::size_t i = indexOf(signal);
    static_cast<void>(sigaction(signal, &previous[i], nullptr));
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    static_cast<void>(std::raise(signal));  // pending, until unblocked
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    sigprocmask(SIG_BLOCK, &only, nullptr);
    const struct sigaction action = noting();
    static_cast<void>(sigaction(signal, &action, nullptr));
  }

  static constexpr std::array<int, 7> caught = {
      SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};

  static std::size_t indexOf(int signal) {
    return static_cast<std::size_t>(
        std::find(caught.begin(), caught.end(), signal) - caught.begin());
  }

  static void note(int signal) { noted[indexOf(signal)] = 1; }

  static struct sigaction noting() {
    struct sigaction action {};
    action.sa_handler = &note;
    sigemptyset(&action.sa_mask);
    return action;
  }

  std::array<struct sigaction, caught.size()> previous{};
  std::array<bool, caught.size()> installed{};
  sigset_t before{};
  // What the handler may touch.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
  static inline std::array<volatile std::sig_atomic_t, caught.size()> noted{};
};

// -- Keys

// What the reader hands libedit for a key that a terminal sends as an
// escape sequence: one character, a C1 control bound to the key's job at
// the start. libedit looks a character below 256 up in its keys, where one
// above is always typed as text; and nobody types C1 controls, so the
// reader drops those that come from the terminal.
namespace job {
constexpr wchar_t home = L'\x80';
constexpr wchar_t end = L'\x81';
constexpr wchar_t left = L'\x82';
constexpr wchar_t right = L'\x83';
constexpr wchar_t up = L'\x84';
constexpr wchar_t down = L'\x85';
constexpr wchar_t deleteNext = L'\x86';
constexpr wchar_t wordLeft = L'\x87';
constexpr wchar_t wordRight = L'\x88';
constexpr wchar_t deleteWord = L'\x89';
constexpr wchar_t deleteWordBefore = L'\x8a';
constexpr wchar_t capitalize = L'\x8b';
constexpr wchar_t lowerCase = L'\x8c';
constexpr wchar_t upperCase = L'\x8d';
constexpr wchar_t searchBack = L'\x8e';
constexpr wchar_t searchForward = L'\x8f';
// A key with no job: nothing happens, but a search ends.
constexpr wchar_t none = L'\x90';
// Ctrl-C: the line taken back.
constexpr wchar_t takeBack = L'\x91';
constexpr wchar_t enter = L'\r';

// libedit's functions for the jobs.
constexpr std::array<std::pair<wchar_t, const wchar_t*>, 17> functions = {{
    {home, L"ed-move-to-beg"},
    {end, L"ed-move-to-end"},
    {left, L"ed-prev-char"},
    {right, L"ed-next-char"},
    {up, L"ed-prev-history"},
    {down, L"ed-next-history"},
    {deleteNext, L"ed-delete-next-char"},
    {wordLeft, L"ed-prev-word"},
    {wordRight, L"em-next-word"},
    {deleteWord, L"em-delete-next-word"},
    {deleteWordBefore, L"ed-delete-prev-word"},
    {capitalize, L"em-capitol-case"},
    {lowerCase, L"em-lower-case"},
    {upperCase, L"em-upper-case"},
    {searchBack, L"ed-search-prev-history"},
    {searchForward, L"ed-search-next-history"},
    {none, L"ed-ignore"},
}};

constexpr bool isC1(wchar_t character) {
  return character >= L'\x80' && character <= L'\x9f';
}
}  // namespace job

// The number in place `index` of a sequence's parameters, which ';'
// parts; nullopt when it is not there.
std::optional<int> parameter(std::wstring_view parameters, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t part = parameters.find(L';');
    if (part == std::wstring_view::npos) {
      return std::nullopt;
    }
    parameters.remove_prefix(part + 1);
  }
  int number = 0;
  bool digits = false;
  for (const wchar_t c : parameters.substr(0, parameters.find(L';'))) {
    if (c < L'0' || c > L'9' || number > 9999) {
      return std::nullopt;
    }
    number = number * 10 + static_cast<int>(c - L'0');
    digits = true;
  }
  return digits ? std::optional(number) : std::nullopt;
}

// xterm's modifiers: one more than the sum of Shift 1, Alt 2, Ctrl 4 and
// Meta 8. Ctrl, Alt or Meta make an arrow move by a word.
bool byWord(int modifiers) { return ((modifiers - 1) & 14) != 0; }

// Up, Down, Right and Left, as the finals A to D.
wchar_t arrow(wchar_t final, bool word) {
  switch (final) {
    case L'A':
      return job::up;
    case L'B':
      return job::down;
    case L'C':
      return word ? job::wordRight : job::right;
    case L'D':
      return word ? job::wordLeft : job::left;
    default:
      return job::none;
  }
}

// ESC [ parameters final: the arrows and Home and End, with xterm's
// modifiers as the second parameter, and the keys numbered before a ~.
// rxvt sends Shift, Ctrl and both with the finals $, ^ and @ in place of
// ~, and its Shift-arrows as a to d. The rest, PageUp, PageDown, Insert
// and the function keys among them, have no job.
wchar_t csiJob(std::wstring_view parameters, wchar_t final, bool alt) {
  const int modifiers = parameter(parameters, 1).value_or(1);
  const bool control =
      ((modifiers - 1) & 4) != 0 || final == L'^' || final == L'@';
  if (final >= L'A' && final <= L'D') {
    return arrow(final, alt || byWord(modifiers));
  }
  if (final >= L'a' && final <= L'd') {
    return arrow(static_cast<wchar_t>(final - L'a' + L'A'), alt);
  }
  if (final == L'H') {
    return job::home;
  }
  if (final == L'F') {
    return job::end;
  }
  if (final != L'~' && final != L'$' && final != L'^' && final != L'@') {
    return job::none;
  }
  switch (parameter(parameters, 0).value_or(0)) {
    case 1:
    case 7:
      return job::home;
    case 4:
    case 8:
      return job::end;
    case 3:
      return control ? job::deleteWord : job::deleteNext;
    default:
      return job::none;
  }
}

// ESC O modifiers final: the arrows, Home and End in the cursor keys'
// application mode, rxvt's Ctrl-arrows as a to d, and the number pad in its
// application mode, which types its digit or sign, and whose Enter ends the
// line (amounts are typed there).
wchar_t ss3Job(std::wstring_view modifiers, wchar_t final, bool alt) {
  constexpr std::wstring_view pad = L"*+,-./";  // the finals j to o
  if (final >= L'A' && final <= L'D') {
    return arrow(final, alt || byWord(parameter(modifiers, 0).value_or(1)));
  }
  if (final >= L'a' && final <= L'd') {
    return arrow(static_cast<wchar_t>(final - L'a' + L'A'), true);
  }
  if (final >= L'p' && final <= L'y') {
    return static_cast<wchar_t>(final - L'p' + L'0');
  }
  if (final >= L'j' && final <= L'o') {
    return pad[static_cast<std::size_t>(final - L'j')];
  }
  switch (final) {
    case L'H':
      return job::home;
    case L'F':
      return job::end;
    case L'M':
      return job::enter;
    case L'X':
      return L'=';
    default:
      return job::none;
  }
}

// Alt with a key, sent as ESC and the key: the jobs of libedit's emacs keys
// for ESC and a key that edit the line, a letter in either case.
wchar_t altJob(wchar_t key) {
  constexpr std::array<std::pair<wchar_t, wchar_t>, 10> jobs = {{
      {L'b', job::wordLeft},
      {L'f', job::wordRight},
      {L'd', job::deleteWord},
      {L'\x7f', job::deleteWordBefore},  // Backspace
      {L'\b', job::deleteWordBefore},
      {L'c', job::capitalize},
      {L'l', job::lowerCase},
      {L'u', job::upperCase},
      {L'p', job::searchBack},
      {L'n', job::searchForward},
  }};
  const wchar_t lower = key >= L'A' && key <= L'Z'
                            ? static_cast<wchar_t>(key - L'A' + L'a')
                            : key;
  const auto* const found =
      std::find_if(jobs.begin(), jobs.end(),
                   [lower](const auto& alt) { return alt.first == lower; });
  return found != jobs.end() ? found->second : job::none;
}

// One character at a time for libedit. Bytes are decoded by the locale as
// libedit's own reader does, a byte that cannot begin or go on a character
// dropped. A key that sends an escape sequence is read whole and handed on
// as the one character bound to its job, or dropped when it has none; so
// nothing of its code is typed, and a Ctrl-R search ends at it and leaves
// the job to be done. The caught signals come in only while the reader
// waits for a byte; it acts on each before it reads on.
class KeyReader {
 public:
  // Ctrl-C is handed on as `interruptKeys`.
  KeyReader(const Terminal& screen, Signals& caught,
            std::wstring_view interruptKeys)
      : terminal(screen), signals(caught), interrupt(interruptKeys) {}

  // 1 with a character, 0 at the end of input, -1 on a failure.
  int read(wchar_t& character) {
    for (;;) {
      if (!queued.empty()) {
        character = queued.front();
        queued.remove_prefix(1);
        return 1;
      }
      const Got got = next(character, nullptr);
      if (got == Got::interrupted) {
        continue;
      }
      if (got != Got::character) {
        return got == Got::end ? 0 : -1;
      }
      ++keys;
      if (literal) {
        literal = false;
        return 1;  // after Ctrl-V, the character as it is
      }
      literal = character == quotedInsert;
      if (character == escape) {
        character = afterEscape();
        return 1;
      }
      if (!job::isC1(character)) {
        return 1;
      }
    }
  }

  // How many keys have been typed so far: a count that tells whether one
  // came since.
  std::size_t typed() const { return keys; }

 private:
  static constexpr wchar_t escape = L'\x1b';
  static constexpr wchar_t quotedInsert = L'\x16';  // Ctrl-V
  // How long the rest of a sequence may take to come after its ESC. A lone
  // ESC, the Escape key, does nothing; another key within this time is
  // that key with Alt, as in Emacs.
  static constexpr timespec sequenceWait = {0, 200'000'000};
  static constexpr std::size_t longestParameters = 16;

  enum class Got { character, timedOut, interrupted, end, failure };

  // The next character typed, waited for at most `wait`, or as long as it
  // takes when that is nullptr.
  Got next(wchar_t& character, const timespec* wait) {
    if (pushedBack) {
      character = *std::exchange(pushedBack, std::nullopt);
      return Got::character;
    }
    Decoding decoding;
    for (;;) {
      char byte = 0;
      const Got got = nextByte(byte, wait);
      if (got != Got::character) {
        return got;
      }
      if (decoding.take(byte, character)) {
        return Got::character;
      }
    }
  }

  // The next byte typed, as `next` waits for it; signals are acted on
  // first.
  Got nextByte(char& byte, const timespec* wait) {
    for (;;) {
      if (signals.actOnNoted(terminal)) {
        queued = interrupt;
        return Got::interrupted;
      }
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(STDIN_FILENO, &ready);
      const int waited = pselect(STDIN_FILENO + 1, &ready, nullptr, nullptr,
                                 wait, signals.waitMask());
      if (waited == 0) {
        return Got::timedOut;
      }
      const ssize_t count = waited > 0 ? ::read(STDIN_FILENO, &byte, 1) : -1;
      if (count >= 0) {
        return count > 0 ? Got::character : Got::end;
      }
      if (errno != EINTR) {
        return Got::failure;
      }
    }
  }

  // A character decoded by the locale, a byte at a time.
  struct Decoding {
    std::mbstate_t state{};
    bool inCharacter = false;

    // Takes one byte into the character; true once it is whole.
    bool take(char byte, wchar_t& character) {
      std::size_t length = std::mbrtowc(&character, &byte, 1, &state);
      if (length == static_cast<std::size_t>(-1) && inCharacter) {
        state = std::mbstate_t{};  // the byte may begin a character anew
        length = std::mbrtowc(&character, &byte, 1, &state);
      }
      inCharacter = length == static_cast<std::size_t>(-2);
      if (length == static_cast<std::size_t>(-1)) {
        state = std::mbstate_t{};
        return false;
      }
      return !inCharacter;
    }
  };

  // The rest of a sequence that ESC began, and its job. rxvt sends Alt with
  // an arrow as ESC and the arrow's own sequence.
  wchar_t afterEscape() {
    wchar_t character = job::none;
    if (next(character, &sequenceWait) != Got::character) {
      return job::none;
    }
    const bool alt = character == escape;
    if (alt && next(character, &sequenceWait) != Got::character) {
      return job::none;
    }
    if (character == L'[' || character == L'O') {
      return sequence(character, alt);
    }
    if (alt) {
      pushedBack = character;  // not a sequence: the key stays
      return job::none;
    }
    return altJob(character);
  }

  // ESC [ or ESC O, which `introducer` is, then parameters and one final
  // character. The Linux console sends its F1 to F5 as ESC [ [ and a letter.
  // A character that cannot be in the sequence ends it, unbound, and stays.
  wchar_t sequence(wchar_t introducer, bool alt) {
    const bool csi = introducer == L'[';
    std::array<wchar_t, longestParameters> parameters{};
    std::size_t count = 0;
    wchar_t character = job::none;
    for (bool first = true;; first = false) {
      if (next(character, &sequenceWait) != Got::character) {
        return job::none;
      }
      if (csi && first && character == L'[') {
        static_cast<void>(next(character, &sequenceWait));
        return job::none;
      }
      const bool parameterCharacter =
          csi ? character >= L'0' && character <= L'?'
              : (character >= L'0' && character <= L'9') || character == L';';
      if (parameterCharacter) {
        if (count < parameters.size()) {
          parameters[count++] = character;
        }
        continue;
      }
      if (character < L' ' || character > L'~') {
        pushedBack = character;
        return job::none;
      }
      const std::wstring_view taken(parameters.data(), count);
      return csi ? csiJob(taken, character, alt)
                 : ss3Job(taken, character, alt);
    }
  }

  const Terminal& terminal;
  Signals& signals;
  std::wstring_view interrupt;
  std::wstring_view queued;           // keys to hand over before reading on
  std::optional<wchar_t> pushedBack;  // a key read past a sequence's end
  bool literal = false;               // the last character was Ctrl-V
  std::size_t keys = 0;
};

// -- Words for completion and recall

// How many bytes two texts share from the start, ASCII case aside.
std::size_t agreeingLength(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  std::size_t length = 0;
  while (length < a.size() && length < b.size() &&
         lower(a[length]) == lower(b[length])) {
    ++length;
  }
  return length;
}

bool startsWithIgnoringCase(std::string_view word, std::string_view start) {
  return word.size() >= start.size() &&
         agreeingLength(word, start) == start.size();
}

// Whether a word inside `text`, one that begins after a blank, starts with
// `start`, ASCII case aside.
bool wordInsideStarts(std::string_view text, std::string_view start) {
  for (std::size_t blank = text.find_first_of(" \t");
       blank != std::string_view::npos;
       blank = text.find_first_of(" \t", blank + 1)) {
    if (startsWithIgnoringCase(text.substr(blank + 1), start)) {
      return true;
    }
  }
  return false;
}

// What the entries so far offer the next ones: their descriptions and types,
// for Tab; and for each description, the amount as it was typed and the
// type of its latest entry, the model for an entry of the same description.
// It learns from each field as it is read; an entry counts once its type is
// read, since the ledger stores it then.
class Recall {
  // An entry as a model: its amount as typed, and its type.
  struct Model {
    std::string amount;
    std::string type;
  };

 public:
  void learn(Field field, std::string_view text) {
    switch (field) {
      case Field::description:
        description = text;
        amountTyped = false;
        break;
      case Field::amount:
        amount = text;
        break;
      case Field::type:
        if (!description.empty()) {
          descriptions.insert(description);
        }
        if (!text.empty()) {
          types.emplace(text);
        }
        models.insert_or_assign(description, Model{amount, std::string(text)});
        ++stored;
        break;
      case Field::choice:
      case Field::date:
        break;
    }
  }

  bool anyStored() const { return stored > 0; }

  // A line typed at the editor for `field`.
  void typed(Field field) {
    amountTyped = amountTyped || field == Field::amount;
  }

  // What the model, the latest entry whose description is that of the entry
  // being made, offers for `field`: its amount, until a line is typed for
  // the entry's amount, and its type.
  std::optional<std::string_view> offer(Field field) const {
    const auto model = models.find(description);
    if (model == models.end()) {
      return std::nullopt;
    }
    const Model& latest = model->second;
    if (field == Field::amount && !amountTyped) {
      return latest.amount;
    }
    if (field == Field::type) {
      return latest.type;
    }
    return std::nullopt;
  }

  // For Tab: those of the field's words that start with `typed`; when none
  // does, those in which a word starts with it. `inside` tells which.
  std::vector<std::string_view> matches(Field field, std::string_view typed,
                                        bool& inside) const {
    const std::set<std::string>& words =
        field == Field::type ? types : descriptions;
    std::vector<std::string_view> found;
    for (const std::string& word : words) {
      if (startsWithIgnoringCase(word, typed)) {
        found.emplace_back(word);
      }
    }
    inside = found.empty();
    if (inside) {
      for (const std::string& word : words) {
        if (wordInsideStarts(word, typed)) {
          found.emplace_back(word);
        }
      }
    }
    return found;
  }

 private:
  std::set<std::string> descriptions;
  std::set<std::string> types = {"Expense", "Income"};
  std::map<std::string, Model, std::less<>> models;  // by description
  std::string description;                           // of the entry being made
  std::string amount;
  bool amountTyped = false;
  std::size_t stored = 0;
};

// The width that `text` takes on the screen, in its visible form: wide
// characters take two columns; a byte that the locale cannot decode, one.
std::size_t screenWidth(std::string_view text) {
  std::string shown;
  putVisibly(text, [&shown](std::string_view piece) { shown += piece; });
  std::size_t width = 0;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < shown.size();) {
    wchar_t character = 0;
    const std::size_t length =
        std::mbrtowc(&character, shown.data() + i, shown.size() - i, &state);
    if (length == 0 || length > shown.size() - i) {
      state = std::mbstate_t{};
      ++width;
      ++i;
      continue;
    }
    const int columns = ::wcwidth(character);
    width += columns < 0 ? 1 : static_cast<std::size_t>(columns);
    i += length;
  }
  return width;
}

// The matches in columns across a window `width` wide, as readline lays
// them out: down the columns first, each column as wide as the widest
// match and two blanks, and never into the window's last column.
std::string inColumns(const std::vector<std::string_view>& matches,
                      std::size_t width) {
  std::vector<std::size_t> widths;
  std::size_t widest = 0;
  for (const std::string_view match : matches) {
    widths.push_back(screenWidth(match));
    widest = std::max(widest, widths.back());
  }
  const std::size_t columnWidth = widest + 2;
  std::size_t columns = width / columnWidth;
  if (columns > 1 && columns * columnWidth == width) {
    --columns;
  }
  columns = std::max<std::size_t>(columns, 1);
  const std::size_t rows = (matches.size() + columns - 1) / columns;
  std::string shown;
  const auto put = [&shown](std::string_view piece) { shown += piece; };
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t i = row; i < matches.size(); i += rows) {
      putVisibly(matches[i], put);
      if (i + rows < matches.size()) {
        shown.append(columnWidth - widths[i], ' ');
      }
    }
    shown += '\n';
  }
  return shown;
}

// The length of `text` cut back so as to end on a whole UTF-8 character.
std::size_t wholeCharacters(std::string_view text) {
  std::size_t lead = text.size();  // one past the last byte that begins one
  while (lead > 0 &&
         (static_cast<unsigned char>(text[lead - 1]) & 0xc0U) == 0x80U) {
    --lead;
  }
  if (lead == 0) {
    return text.size();
  }
  const std::string_view last = text.substr(lead - 1);
  const bool whole = static_cast<unsigned char>(last[0]) < 0x80 ||
                     utf8Length(last) == last.size();
  return whole ? text.size() : lead - 1;
}

// Today's date as YYYY-MM-DD, by the local clock.
std::string today() {
  tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::array<char, 16> text{};
  if (localtime_r(&now, &local) == nullptr) {
    return {};
  }
  return {text.data(),
          std::strftime(text.data(), text.size(), "%Y-%m-%d", &local)};
}

// -- The editor

// Lines typed at a terminal, edited with libedit's emacs keys. Each field
// keeps a history of its own, in memory for the run. Tab completes and
// offers what earlier entries had; Ctrl-C takes back the entry being made,
// or, on an empty choice line, ends the run.
class LineEditor {
 public:
  static std::unique_ptr<LineEditor> open() {
    std::unique_ptr<Terminal> terminal = Terminal::open();
    if (terminal == nullptr) {
      return nullptr;
    }
    std::unique_ptr<LineEditor> editor(new LineEditor(std::move(terminal)));
    if (!editor->start()) {
      editor.reset();
      static_cast<void>(std::setlocale(LC_CTYPE, "C"));
    }
    return editor;
  }

  // A line for `field`, read after `prompt`, with its line end. Or the end
  // of input, which is final, as is a failure (which failure() then tells);
  // or the line taken back with the entry. At the choice, Ctrl-C takes back
  // the line alone, and the prompt comes again.
  EditedLine readLine(Field field, const std::string& prompt) {
    reading = field;
    promptText = prompt;
    History* const fieldHistory = histories[index(field)].get();
    if (ended ||
        el_set(terminal->editLine(), EL_HIST, history, fieldHistory) != 0) {
      ended = true;
      return {};
    }
    for (;;) {
      const std::optional<std::string_view> line = editLine(fieldHistory);
      if (!line) {
        ended = true;
        return {};
      }
      if (!takenBack) {
        return {Outcome::read, *line};
      }
      if (field != Field::choice) {
        return {Outcome::takenBack, {}};
      }
      if (line->empty()) {
        interruptOnEmptyChoice();
      }
    }
  }

  // What was read for a field, typed here or taken from the rest of a line.
  void learn(Field field, std::string_view text) { recall.learn(field, text); }

  // The errno of the read that failed; 0 while lines were read or input
  // simply ended.
  int failure() const { return error; }

 private:
  explicit LineEditor(std::unique_ptr<Terminal> screen)
      : terminal(std::move(screen)) {}

  static constexpr std::size_t fieldCount =
      static_cast<std::size_t>(Field::type) + 1;
  static constexpr int historySize = 500;
  static constexpr std::size_t listedAtMost = 20;
  // Ctrl-C reaches libedit as a key with no job, which ends a search or a
  // Ctrl-X command, then as End, then as the key of the function that takes
  // the line back, so that "^C" comes after all that was typed.
  static constexpr std::array<wchar_t, 3> interruptKeys = {job::none, job::end,
                                                           job::takeBack};

  static std::size_t index(Field field) {
    return static_cast<std::size_t>(field);
  }

  bool start() {
    HistEvent event{};
    for (auto& fieldHistory : histories) {
      fieldHistory.reset(history_init());
      if (fieldHistory == nullptr ||
          history(fieldHistory.get(), &event, H_SETSIZE, historySize) < 0 ||
          history(fieldHistory.get(), &event, H_SETUNIQUE, 1) < 0) {
        return false;
      }
    }
    EditLine* const el = terminal->editLine();
    const bool set =
        el_set(el, EL_CLIENTDATA, this) == 0 &&
        el_set(el, EL_EDITOR, "emacs") == 0 &&
        el_set(el, EL_PROMPT, &LineEditor::prompt) == 0 &&
        el_set(el, EL_GETCFN, &LineEditor::readCharacter) == 0 &&
        // Wide names, which libedit keeps as they are: it copies narrow
        // ones and never frees the copies.
        el_wset(el, EL_ADDFN, L"finance-tracker-complete",
                L"Complete a description or a type, or offer a model's",
                &LineEditor::complete) == 0 &&
        el_wset(el, EL_ADDFN, L"finance-tracker-end-or-delete",
                L"End the input on an empty line, else delete a character",
                &LineEditor::endOrDelete) == 0 &&
        el_wset(el, EL_ADDFN, L"finance-tracker-take-back",
                L"Take back the line and the entry being made",
                &LineEditor::takeBack) == 0;
    if (!set) {
      return false;
    }
    // The keys' jobs, which the reader hands on as C1 controls; Ctrl-U cuts
    // back to the start of the line, as in most shells, and Ctrl-V, which
    // the reader follows with the next character as it is, quotes it,
    // whatever the terminal's settings say.
    const bool bound = std::all_of(
        job::functions.begin(), job::functions.end(), [el](const auto& key) {
          const std::array<wchar_t, 2> sequence = {key.first, L'\0'};
          return el_wset(el, EL_BIND, sequence.data(), key.second, nullptr) ==
                 0;
        });
    const std::array<wchar_t, 2> takeBackKey = {job::takeBack, L'\0'};
    return bound &&
           el_wset(el, EL_BIND, takeBackKey.data(),
                   L"finance-tracker-take-back", nullptr) == 0 &&
           el_set(el, EL_BIND, "^U", "vi-kill-line-prev", nullptr) == 0 &&
           el_set(el, EL_BIND, "^V", "ed-quoted-insert", nullptr) == 0 &&
           el_set(el, EL_BIND, "^I", "finance-tracker-complete", nullptr) ==
               0 &&
           el_set(el, EL_BIND, "^D", "finance-tracker-end-or-delete",
                  nullptr) == 0;
  }

  // One line from libedit, with its line end (a line taken back has none),
  // entered into the field's history without it, taken back or not;
  // nullopt at the end of input or on a failure.
  std::optional<std::string_view> editLine(History* fieldHistory) {
    takenBack = false;
    lastTab.clear();
    Offer offer(*this, fieldHistory);
    int count = 0;
    errno = 0;
    // The terminal goes into the editor's mode before the prompt is drawn,
    // so that no key typed as soon as it shows meets the terminal's own
    // echo; el_gets alone would draw first.
    signals.catchAll();
    terminal->take();
    const char* const got = el_gets(terminal->editLine(), &count);
    terminal->release();
    signals.releaseAll();
    if (callbackFailure) {
      std::rethrow_exception(std::exchange(callbackFailure, nullptr));
    }
    if (takenBack) {
      count = std::max(count, 0);  // libedit gives no line for an empty one
    } else if (got == nullptr || count <= 0) {
      if (count < 0) {
        error = errno != 0 ? errno : EIO;
      }
      return std::nullopt;
    }
    const std::string_view line(count > 0 ? got : "",
                                static_cast<std::size_t>(count));
    std::string_view typed = line;
    if (!typed.empty() && typed.back() == '\n') {
      typed.remove_suffix(1);
    }
    offer.withdraw();
    // Every line typed goes into the field's history, refused and taken
    // back ones too, so that they can be called back and mended.
    if (!typed.empty()) {
      HistEvent event{};
      history(fieldHistory, &event, H_ENTER, std::string(typed).c_str());
      recall.typed(reading);
    }
    return line;
  }

  // Ctrl-C on an empty choice line ends the run; when transactions are
  // stored, only a second one right after the warning does.
  void interruptOnEmptyChoice() {
    if (!recall.anyStored() || (warned && keys.typed() == warnedAt)) {
      static_cast<void>(std::raise(SIGINT));
    }
    terminal->show(
        "(Press Ctrl-C again to exit; the transactions are not saved.)\n");
    warned = true;
    warnedAt = keys.typed();
  }

  // The model's text as the newest line of the field's history, for one
  // read: the first Up gives it.
  class Offer {
   public:
    Offer(const LineEditor& editor, History* fieldHistory)
        : history(fieldHistory) {
      const std::string text(editor.recall.offer(editor.reading).value_or(""));
      HistEvent event{};
      if (text.empty() ||
          (::history(history, &event, H_FIRST) == 0 && text == event.str)) {
        return;
      }
      // One line more than the history keeps, so that a full one loses none.
      static_cast<void>(::history(history, &event, H_SETSIZE, historySize + 1));
      if (::history(history, &event, H_ENTER, text.c_str()) >= 0) {
        entered = event.num;
      }
    }
    Offer(const Offer&) = delete;
    Offer& operator=(const Offer&) = delete;
    Offer(Offer&&) = delete;
    Offer& operator=(Offer&&) = delete;
    ~Offer() { withdraw(); }

    void withdraw() {
      if (entered > 0) {
        HistEvent event{};
        if (::history(history, &event, H_DEL, entered) == 0) {
          // libedit hands back a copy of the text deleted.
          std::free(const_cast<char*>(event.str));  // NOLINT
        }
        static_cast<void>(::history(history, &event, H_SETSIZE, historySize));
        entered = 0;
      }
    }

   private:
    History* history;
    int entered = 0;  // the number of the line entered; 0 for none
  };

  static LineEditor& of(EditLine* el) {
    void* editor = nullptr;
    el_get(el, EL_CLIENTDATA, &editor);
    return *static_cast<LineEditor*>(editor);
  }

  // libedit's callbacks are called from C: no exception may leave them.
  static char* prompt(EditLine* el) noexcept {
    return of(el).promptText.data();
  }

  static int readCharacter(EditLine* el, wchar_t* character) noexcept {
    *character = L'\0';
    return of(el).keys.read(*character);
  }

  // Ctrl-C: the line ends, marked as taken back, with "^C" after it.
  static unsigned char takeBack(EditLine* el, int /*key*/) noexcept {
    LineEditor& editor = of(el);
    editor.takenBack = true;
    editor.terminal->show("^C\n");
    return CC_NEWLINE;
  }

  // Ctrl-D: on an empty line the end of input, as at the end of a file, and
  // nothing is echoed for it (libedit's own binding writes "^D"); elsewhere
  // it deletes the character under the cursor.
  static unsigned char endOrDelete(EditLine* el, int /*key*/) noexcept {
    const LineInfo* const line = el_line(el);
    if (line->buffer == line->lastchar) {
      return CC_EOF;
    }
    if (line->cursor == line->lastchar) {
      return CC_ERROR;
    }
    el_cursor(el, 1);
    el_deletestr(el, 1);
    return CC_REFRESH;
  }

  static unsigned char complete(EditLine* el, int /*key*/) noexcept {
    LineEditor& editor = of(el);
    try {
      return editor.completeLine(el);
    } catch (...) {
      // Ends the read, which hands the failure on once libedit is done.
      editor.callbackFailure = std::current_exception();
      return CC_EOF;
    }
  }

  // Tab. On an empty line: the model's amount or type, or today's date.
  // At the description and the type, the line up to the cursor, blanks and
  // all, is matched against the words without regard to ASCII case. One
  // match completes the line in its own spelling; several that start with
  // it extend it as far as they agree; a second Tab lists them.
  unsigned char completeLine(EditLine* el) {
    const LineInfo* const line = el_line(el);
    if (line->buffer == line->lastchar) {
      const std::string text =
          reading == Field::date
              ? today()
              : std::string(recall.offer(reading).value_or(""));
      if (!text.empty()) {
        return el_insertstr(el, text.c_str()) == 0 ? CC_REFRESH : CC_ERROR;
      }
    }
    if (reading != Field::description && reading != Field::type) {
      return CC_NORM;
    }
    const std::string typed(
        line->buffer, static_cast<std::size_t>(line->cursor - line->buffer));
    bool inside = false;
    const std::vector<std::string_view> matches =
        recall.matches(reading, typed, inside);
    if (matches.empty()) {
      return CC_ERROR;
    }
    std::string_view completion = typed;
    if (matches.size() == 1) {
      completion = matches.front();
    } else if (!inside) {
      completion = matches.front();
      for (const std::string_view match : matches) {
        completion = completion.substr(0, agreeingLength(completion, match));
      }
      completion = completion.substr(
          0, std::max(typed.size(), wholeCharacters(completion)));
    }
    if (completion != typed) {
      const LineInfoW* const wide = el_wline(el);
      el_deletestr(el, static_cast<int>(wide->cursor - wide->buffer));
      if (el_insertstr(el, std::string(completion).c_str()) != 0) {
        return CC_ERROR;
      }
      lastTab = lineState(el);
      return CC_REFRESH;
    }
    if (matches.size() > 1 && lineState(el) == lastTab) {
      list(matches);
      return CC_REDISPLAY;
    }
    lastTab = lineState(el);
    return CC_ERROR;
  }

  static std::string lineState(EditLine* el) {
    const LineInfo* const line = el_line(el);
    std::string state(line->buffer,
                      static_cast<std::size_t>(line->lastchar - line->buffer));
    state += '\0';
    state += std::to_string(line->cursor - line->buffer);
    return state;
  }

  // The matches under the line, in columns; libedit then draws the prompt
  // and the line again below them.
  void list(const std::vector<std::string_view>& matches) const {
    std::vector<std::string_view> listed = matches;
    listed.resize(std::min(matches.size(), listedAtMost));
    std::string shown = "\n" + inColumns(listed, terminal->width());
    if (matches.size() > listed.size()) {
      shown += "... and " + std::to_string(matches.size() - listed.size()) +
               " more\n";
    }
    terminal->show(shown);
  }

  struct HistoryEnd {
    void operator()(History* h) const { history_end(h); }
  };

  // Destroyed in reverse: the terminal ends before the histories.
  std::array<std::unique_ptr<History, HistoryEnd>, fieldCount> histories;
  std::unique_ptr<Terminal> terminal;
  Signals signals;
  KeyReader keys{
      *terminal, signals, {interruptKeys.data(), interruptKeys.size()}};
  Recall recall;
  std::string promptText;
  Field reading = Field::choice;  // the field of the line being read
  bool takenBack = false;
  bool warned = false;       // Ctrl-C's warning was shown
  std::size_t warnedAt = 0;  // the keys typed by then
  bool ended = false;
  int error = 0;
  std::string lastTab;  // the line as the last Tab left it
  std::exception_ptr callbackFailure;
};

#else

// Built without libedit: input is read as it comes, at a terminal too.
class LineEditor {
 public:
  static std::unique_ptr<LineEditor> open() { return nullptr; }
  static EditedLine readLine(Field /*field*/, const std::string& /*prompt*/) {
    return {};
  }
  static void learn(Field /*field*/, std::string_view /*text*/) {}
  static int failure() { return 0; }
};

#endif

// ---- Console input ---------------------------------------------------------

// Blanks and digits as the stream's formatted reads tell them in the "C"
// locale, told here without the locale: at a terminal the line editor sets
// the character type from the environment. c is a byte's value or EOF.
bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }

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
// number, or one beyond the large end of the double range. Inlined into the
// reads, as the call would cost a session from a file some 2%.
[[gnu::always_inline]] inline std::optional<double> toAmount(
    const std::string& text) {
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

// What a read asks for: its field, and the prompt that asks it.
struct Question {
  Field field;
  std::string_view prompt;
};

// Whether a line read first skips one character: the line end that a
// number typed before it left.
enum class Skip { none, one };

// Standard input, read in blocks as it arrives, or line by line from the
// line editor where there is one. Before the program waits for input that is
// not there yet, everything written so far is sent, so each prompt is on the
// screen first; input that is already there (a file, or a pipe fed ahead) is
// read without that, and output leaves in large blocks.
//
// Each read is given its question. Its prompt goes out at once, or, at the
// line editor, with the line that answers it: the editor draws the prompt
// itself, and when the rest of a line answers the question instead, the
// prompt goes out once the read is done. A read that takes the rest of a
// line leaves its prompt for the next line's, since the row goes on there
// (`Enter description: Enter amount: ` after `1 Rent`).
//
// `editing` tells whether the lines come from the line editor. The reads of
// a session through a pipe or from a file are compiled without the editor's
// bookkeeping, and inlined into the menu; either would cost such a session
// some 4% of its time (bench/run --against, 1,000,000 entries).
template <bool editing>
class Input {
 public:
  // `lineEditor` is the editor when `editing`, and nullptr otherwise.
  Input(OutputBuffer& out, LineEditor* lineEditor)
      : output(out), editor(lineEditor) {}

  // The errno of the read that failed; 0 while input was read or simply
  // ended.
  int failure() const {
    if constexpr (editing) {
      return error == 0 ? editor->failure() : error;
    }
    return error;
  }

  // The choice, read as the stream reads an int, after blanks and line
  // ends: an optional sign, then digits up to the first other character.
  // Nullopt when there is no digit, or the number does not fit an int. It
  // is never taken back: at the choice, Ctrl-C takes back only its line.
  [[gnu::always_inline]] Outcome readChoice(const Question& question,
                                            std::optional<int>& choice) {
    ask(question);
    if (!skipBlanks()) {
      return stopped();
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
    if (digits && value >= std::numeric_limits<int>::min() &&
        value <= std::numeric_limits<int>::max()) {
      choice = static_cast<int>(value);
    }
    return answered();
  }

  // The amount, read as the stream reads a double, after blanks and line
  // ends; the rest of the line stays, for the date. Nullopt when it is no
  // number.
  [[gnu::always_inline]] Outcome readAmount(const Question& question,
                                            std::optional<double>& amount) {
    ask(question);
    if (!skipBlanks()) {
      return stopped();
    }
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
    amount = toAmount(text);
    if (amount) {
      learn(question.field, text);
    }
    return answered();
  }

  // The rest of the current line; its line end is consumed, not stored. A
  // last line without a line end still counts as a line.
  [[gnu::always_inline]] Outcome readLine(const Question& question, Skip skip,
                                          std::string& line) {
    ask(question);
    if (skip == Skip::one && peek() != eof) {
      ++next;
    }
    line.clear();
    if (peek() == eof) {
      return stopped();
    }
    takeLine([&line](const char* first, std::size_t count) {
      line.append(first, count);
    });
    learn(question.field, line);
    return answered();
  }

  void dropRestOfLine() {
    takeLine([](const char*, std::size_t) {});
  }

 private:
  void ask(const Question& question) {
    if constexpr (!editing) {
      say(question.prompt);
      return;
    }
    asking = &question;
    takenBack = false;
    // The rows that the prompt ends go out now; its last row waits.
    const std::string_view last = lastRow(question.prompt);
    if (last.size() < question.prompt.size()) {
      showRow();
      say(question.prompt.substr(0, question.prompt.size() - last.size()));
    }
    row += last;
  }

  // The last row of a prompt: what follows its last line end.
  static std::string_view lastRow(std::string_view prompt) {
    return prompt.substr(prompt.rfind('\n') + 1);
  }

  // The prompts kept for the row go out.
  void showRow() {
    say(row);
    row.clear();
  }

  // The prompt that the rest of a line answered goes out now, unless the
  // line is used up and the row goes on.
  Outcome answered() {
    if constexpr (editing) {
      asking = nullptr;
      if (next != end || !unreadLine.empty()) {
        showRow();
      }
    }
    return Outcome::read;
  }

  Outcome stopped() {
    asking = nullptr;
    return takenBack ? Outcome::takenBack : Outcome::ended;
  }

  void learn(Field field, std::string_view text) {
    if constexpr (editing) {
      editor->learn(field, text);
    }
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
      char* const into = space.data() + held;
      const std::size_t room = space.size() - held;
      std::size_t count = 0;
      if constexpr (editing) {
        count = readEditedLine(into, room);
      } else {
        count = readStandardInput(into, room);
      }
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

  // Up to `room` bytes of standard input, as they come; 0 at its end, or
  // once output is lost, when reading on is pointless.
  std::size_t readStandardInput(char* into, std::size_t room) {
    if (std::cin.rdbuf()->in_avail() <= 0) {
      output.pubsync();  // about to wait: show everything written so far
    }
    if (output.failure() != 0) {
      return 0;
    }
    // A failed read sets badbit, where the end of input sets only eofbit;
    // errno then holds the system's reason.
    errno = 0;
    if (std::cin.peek() == eof) {
      if (std::cin.bad() && error == 0) {
        error = errno != 0 ? errno : EIO;
      }
      return 0;
    }
    // peek() has filled the stream's buffer; take what it holds.
    return static_cast<std::size_t>(
        std::cin.readsome(into, static_cast<std::streamsize>(room)));
  }

  // Up to `room` bytes of the line that the editor gave; a new line is read
  // only for a question, once the last one is used up, after the prompts
  // of the row. 0 at the end of input, and when the line is taken back.
  std::size_t readEditedLine(char* into, std::size_t room) {
    if (unreadLine.empty()) {
      if (asking == nullptr || takenBack) {
        return 0;  // the line is over, and nothing asks for another
      }
      output.pubsync();
      if (output.failure() != 0) {
        return 0;
      }
      // A line that did not answer the question, an empty one, is asked
      // for again with the last row of the question's prompt.
      const std::string prompt = row.empty()
                                     ? std::string(lastRow(asking->prompt))
                                     : std::exchange(row, {});
      const EditedLine line = editor->readLine(asking->field, prompt);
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

  OutputBuffer& output;
  LineEditor* const editor;          // nullptr unless editing
  const Question* asking = nullptr;  // the question of the read under way
  std::string row;  // at the editor, prompts not shown yet, on one row
  std::string_view unreadLine;  // the rest of the editor's line
  bool takenBack = false;       // the read's line was taken back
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
template <bool editing>
Outcome askAmount(Input<editing>& input, double& amount) {
  for (;;) {
    std::optional<double> read;
    const Outcome outcome = input.readAmount(amountQuestion, read);
    if (outcome != Outcome::read || read) {
      amount = read.value_or(0.0);
      return outcome;
    }
    say("Invalid amount. Try again.\n");
    input.dropRestOfLine();
  }
}

// The entry dialogue. The choice and the amount are each followed by their
// line end, which the next line read must not take for an empty line:
// exactly one character is skipped, so that text typed after them on the
// same line is kept.
template <bool editing>
Outcome readTransaction(Input<editing>& input, Transaction& transaction) {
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
template <bool editing>
void runMenu(Input<editing>& input, FinanceTracker& tracker) {
  int choice = 0;
  do {
    std::optional<int> read;
    if (input.readChoice(choiceQuestion, read) == Outcome::ended) {
      break;
    }
    choice = read.value_or(0);
    switch (choice) {
      case addChoice: {
        Transaction transaction;
        const Outcome entered = readTransaction(input, transaction);
        if (entered == Outcome::ended) {
          choice = exitChoice;
        } else if (entered == Outcome::read) {
          tracker.addTransaction(transaction);
        }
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

// Whether a terminal gets line editing, for --version's second line.
#ifdef FINANCE_TRACKER_LINE_EDITING
constexpr std::string_view lineEditing = "line editing: libedit\n";
#else
constexpr std::string_view lineEditing = "line editing: none\n";
#endif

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

// The session, read through `input`; false when memory ran out.
template <bool editing>
bool runSession(Input<editing>& input) {
  try {
    FinanceTracker tracker;
    runMenu(input, tracker);
    return true;
  } catch (const std::bad_alloc&) {
    // What could not be held is gone with the unwinding; the session
    // ends as at the end of input, with what it showed so far intact.
    say("Exiting...\n");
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
  // The editor outlives the reads; as it ends, whichever way the session
  // ended, it leaves the terminal as it found it.
  std::unique_ptr<LineEditor> editor;
  bool outOfMemory = false;
  int readFailure = 0;  // the errno of a read that failed
  if (commandLine.request == Request::help) {
    say(helpText);
  } else if (commandLine.request == Request::version) {
    say("finance_tracker ");
    say(financeTrackerVersion);
    say("\n");
    say(lineEditing);
  } else {
    try {
      editor = LineEditor::open();
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
      say("Exiting...\n");
    }
    const auto session = [&](auto&& input) {
      outOfMemory = !runSession(input);
      readFailure = input.failure();
    };
    if (editor != nullptr) {
      session(Input<true>(output, editor.get()));
    } else if (!outOfMemory) {
      session(Input<false>(output, nullptr));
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
