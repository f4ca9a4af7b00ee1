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
#include <cwchar>
#include <exception>
#include <iostream>
#include <limits>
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
#include <fcntl.h>
#include <poll.h>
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

  // From now on a full block goes out up to its last line end only: the
  // line editor shows the unfinished line itself, as its prompt.
  void keepUnfinishedLine() { wholeLines = true; }

  // Sends every whole line written so far and hands back the rest, the
  // unfinished line, which is then no longer pending.
  std::string takeUnfinishedLine() {
    const char* const lineEnd = wholeLinesEnd();
    const char* const cut = lineEnd != nullptr ? lineEnd : pbase();
    send(pbase(), static_cast<std::size_t>(cut - pbase()));
    std::string line(cut, static_cast<std::size_t>(pptr() - cut));
    setp(space.data(), space.data() + space.size());
    return line;
  }

 protected:
  int sync() override { return drain(pptr()) ? 0 : -1; }

  int_type overflow(int_type c) override {
    if (!drain(fullBlockCut())) {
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
      if (!drain(fullBlockCut())) {
        return 0;
      }
      if (count > epptr() - pptr()) {  // larger than the block: straight out
        const bool sent =
            drain(pptr()) && send(text, static_cast<std::size_t>(count));
        return sent ? count : 0;
      }
    }
    std::memcpy(pptr(), text, static_cast<std::size_t>(count));
    pbump(static_cast<int>(count));
    return count;
  }

 private:
  // Sends the block up to `cut` and keeps the rest at its start.
  bool drain(const char* cut) {
    const bool sent = send(pbase(), static_cast<std::size_t>(cut - pbase()));
    const auto kept = static_cast<std::size_t>(pptr() - cut);
    std::memmove(space.data(), cut, kept);
    setp(space.data(), space.data() + space.size());
    pbump(static_cast<int>(kept));
    return sent;
  }

  // The end of the last whole line in the block: just after its last line
  // end, or nullptr when it holds none.
  const char* wholeLinesEnd() const {
    const std::string_view pending(pbase(),
                                   static_cast<std::size_t>(pptr() - pbase()));
    const std::size_t lineEnd = pending.rfind('\n');
    return lineEnd == std::string_view::npos ? nullptr : pbase() + lineEnd + 1;
  }

  // Where a full block is cut: everything goes out, but for the line
  // editor's prompt, which waits for it whole. A line longer than the block,
  // which only a stored text can be, goes out as it fills.
  const char* fullBlockCut() const {
    const char* const cut = wholeLines ? wholeLinesEnd() : nullptr;
    return cut != nullptr ? cut : pptr();
  }

  bool send(const char* data, std::size_t size) {
    if (error == 0 && size > 0 && std::fwrite(data, 1, size, stdout) != size) {
      error = errno != 0 ? errno : EIO;
    }
    return error == 0;
  }

  std::array<char, std::size_t{1} << 16> space{};
  int error = 0;
  bool wholeLines = false;
};

// Writes straight into the output buffer: for the program's short fixed
// texts the formatted stream layer would cost more than the copy itself.
void say(std::string_view text) {
  std::cout.rdbuf()->sputn(text.data(),
                           static_cast<std::streamsize>(text.size()));
}

// ---- The line editor at a terminal -----------------------------------------

// The fields that the entry dialogue and the menu read, each with its own
// history at the line editor.
enum class Field { choice, description, amount, date, type };

constexpr std::size_t fieldCount = static_cast<std::size_t>(Field::type) + 1;

#ifdef FINANCE_TRACKER_LINE_EDITING

// Lines typed at a terminal, edited with libedit's emacs keys: its own
// interface, so that each field keeps a history of its own and no settings
// file is read. Histories live in memory only, for the run. The editor
// hands back whole lines with their line end, which the reads of choices,
// amounts and texts take as they take any input.
class LineEditor {
 public:
  // The editor, when standard input and output are a terminal that it can
  // drive: TERM set, not "dumb" or "emacs", and known to the terminal
  // database, and a character type to decode what is typed. Otherwise
  // nullptr, and input is read as it comes.
  static std::unique_ptr<LineEditor> open(OutputBuffer& output) {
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
    std::unique_ptr<LineEditor> editor(new LineEditor(output));
    if (!editor->start()) {
      static_cast<void>(std::setlocale(LC_CTYPE, "C"));
      return nullptr;
    }
    output.keepUnfinishedLine();
    return editor;
  }

  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;
  LineEditor(LineEditor&&) = delete;
  LineEditor& operator=(LineEditor&&) = delete;
  // el_end, as editLine goes, puts the terminal back as it was.
  ~LineEditor() {
    for (const int end : wakeUp) {
      if (end >= 0) {
        static_cast<void>(close(end));
      }
    }
    wakeUpEnd = -1;
  }

  // Up to `room` bytes of the line being read for `field`; a new line is
  // read only once the last one is used up, with the unfinished line of
  // output as its prompt. 0 at the end of input, which is final, and on a
  // failure, which failure() then tells.
  std::size_t read(Field field, char* into, std::size_t room) {
    if (unread.empty() && (ended || !readLine(field))) {
      ended = true;
      return 0;
    }
    const std::size_t count = std::min(room, unread.size());
    std::memcpy(into, unread.data(), count);
    unread.remove_prefix(count);
    return count;
  }

  // The entry's description and type become words for Tab to complete.
  void remember(const Transaction& transaction) {
    if (!transaction.description.empty()) {
      descriptions.insert(transaction.description);
    }
    if (!transaction.type.empty()) {
      types.insert(transaction.type);
    }
  }

  // The errno of the read that failed; 0 while lines were read or input
  // simply ended.
  int failure() const { return error; }

 private:
  explicit LineEditor(OutputBuffer& out) : output(out) {}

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

  static constexpr int historySize = 500;
  static constexpr std::size_t listedAtMost = 20;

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
    screen.reset(fdopen(screenCopy, "w"));
    if (screen == nullptr) {
      static_cast<void>(close(screenCopy));
      return false;
    }
    // libedit says on its error stream when the terminal database does not
    // know TERM; that goes here and is never shown, and the program reads
    // without the editor.
    editLine.reset(
        el_init("finance_tracker", stdin, screen.get(), complaints.file.get()));
    if (editLine == nullptr || std::fflush(complaints.file.get()) != 0 ||
        complaints.size > 0) {
      return false;
    }
    HistEvent event{};
    for (auto& fieldHistory : histories) {
      fieldHistory.reset(history_init());
      if (fieldHistory == nullptr ||
          history(fieldHistory.get(), &event, H_SETSIZE, historySize) < 0 ||
          history(fieldHistory.get(), &event, H_SETUNIQUE, 1) < 0) {
        return false;
      }
    }
    // The pipe through which a signal wakes the reader of keys.
    if (pipe(wakeUp.data()) != 0) {
      return false;
    }
    for (const int end : wakeUp) {
      if (fcntl(end, F_SETFD, FD_CLOEXEC) != 0 ||
          fcntl(end, F_SETFL, O_NONBLOCK) != 0) {
        return false;
      }
    }
    wakeUpEnd = wakeUp[1];
    EditLine* const el = editLine.get();
    const bool set =
        el_set(el, EL_CLIENTDATA, this) == 0 &&
        el_set(el, EL_EDITOR, "emacs") == 0 &&
        el_set(el, EL_PROMPT, &LineEditor::prompt) == 0 &&
        el_set(el, EL_GETCFN, &LineEditor::readCharacter) == 0 &&
        // Wide names, which libedit keeps as they are: it copies narrow
        // ones and never frees the copies.
        el_wset(el, EL_ADDFN, L"finance-tracker-complete",
                L"Complete a description or a type",
                &LineEditor::complete) == 0 &&
        el_wset(el, EL_ADDFN, L"finance-tracker-end-or-delete",
                L"End the input on an empty line, else delete a character",
                &LineEditor::endOrDelete) == 0;
    if (!set) {
      return false;
    }
    // Home and End as terminals send them, whatever the database says;
    // Ctrl-U cuts back to the start of the line, as in most shells.
    const std::array<std::pair<const char*, const char*>, 12> bindings = {{
        {"\033[H", "ed-move-to-beg"},
        {"\033OH", "ed-move-to-beg"},
        {"\033[1~", "ed-move-to-beg"},
        {"\033[7~", "ed-move-to-beg"},
        {"\033[F", "ed-move-to-end"},
        {"\033OF", "ed-move-to-end"},
        {"\033[4~", "ed-move-to-end"},
        {"\033[8~", "ed-move-to-end"},
        {"\033[3~", "ed-delete-next-char"},
        {"^U", "vi-kill-line-prev"},
        {"^I", "finance-tracker-complete"},
        {"^D", "finance-tracker-end-or-delete"},
    }};
    return std::all_of(bindings.begin(), bindings.end(), [el](const auto& key) {
      return el_set(el, EL_BIND, key.first, key.second, nullptr) == 0;
    });
  }

  // Reads one line for `field`; false at the end of input or on a failure.
  bool readLine(Field field) {
    promptText = output.takeUnfinishedLine();
    if (output.failure() != 0) {
      return false;
    }
    current = field;
    History* const fieldHistory =
        histories[static_cast<std::size_t>(field)].get();
    EditLine* const el = editLine.get();
    if (el_set(el, EL_HIST, history, fieldHistory) != 0) {
      error = EIO;
      return false;
    }
    int count = 0;
    errno = 0;
    // The terminal's own echo and line editing go off before the prompt is
    // drawn, so that no key typed as soon as it shows meets them; el_gets
    // alone would draw first.
    catchSignals();
    el_set(el, EL_PREP_TERM, 1);
    const char* const line = el_gets(el, &count);
    el_set(el, EL_PREP_TERM, 0);
    releaseSignals();
    if (callbackFailure) {
      std::rethrow_exception(std::exchange(callbackFailure, nullptr));
    }
    if (line == nullptr || count <= 0) {
      if (count < 0) {
        error = errno != 0 ? errno : EIO;
      }
      return false;
    }
    unread = std::string_view(line, static_cast<std::size_t>(count));
    // Every line typed goes into the field's history, refused ones too, so
    // that they can be called back and mended.
    std::string_view typed = unread;
    if (!typed.empty() && typed.back() == '\n') {
      typed.remove_suffix(1);
    }
    if (!typed.empty()) {
      HistEvent event{};
      history(fieldHistory, &event, H_ENTER, std::string(typed).c_str());
    }
    return true;
  }

  static LineEditor& of(EditLine* el) {
    void* editor = nullptr;
    el_get(el, EL_CLIENTDATA, &editor);
    return *static_cast<LineEditor*>(editor);
  }

  // libedit's callbacks are called from C: no exception may leave them.
  static char* prompt(EditLine* el) noexcept {
    return of(el).promptText.data();
  }

  // The signals of keys and of the window. They are caught only while a
  // line is read; their handler notes them and wakes the reader, which acts
  // on them in the program's own flow. Elsewhere they do what they did.
  static constexpr std::array<int, 7> caughtSignals = {
      SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};
  static constexpr std::size_t firstRedrawSignal = 5;  // SIGCONT, SIGWINCH

  static void note(int signal) {
    const int saved = errno;
    for (std::size_t i = 0; i < caughtSignals.size(); ++i) {
      if (caughtSignals[i] == signal) {
        noted[i] = 1;
      }
    }
    const char wake = 0;
    // The pipe is made before the handler is first installed; cppcheck
    // sees only its initial -1.
    // cppcheck-suppress invalidFunctionArg
    static_cast<void>(::write(wakeUpEnd, &wake, 1));
    errno = saved;
  }

  static struct sigaction noting() {
    struct sigaction action {};
    action.sa_handler = &note;
    sigemptyset(&action.sa_mask);
    return action;
  }

  // A signal that its parent ignores stays ignored.
  void catchSignals() {
    const struct sigaction action = noting();
    for (std::size_t i = 0; i < caughtSignals.size(); ++i) {
      struct sigaction& previous = previousActions[i];
      caught[i] = sigaction(caughtSignals[i], nullptr, &previous) == 0 &&
                  previous.sa_handler != SIG_IGN &&
                  sigaction(caughtSignals[i], &action, nullptr) == 0;
    }
  }

  // A stop or an end that came as the read ended takes effect now, with the
  // terminal as the user had it.
  void releaseSignals() {
    for (std::size_t i = 0; i < caughtSignals.size(); ++i) {
      if (caught[i]) {
        static_cast<void>(
            sigaction(caughtSignals[i], &previousActions[i], nullptr));
        caught[i] = false;
      }
    }
    for (std::size_t i = 0; i < caughtSignals.size(); ++i) {
      const bool pending = noted[i] != 0;
      noted[i] = 0;
      if (pending && i < firstRedrawSignal) {
        static_cast<void>(std::raise(caughtSignals[i]));
      }
    }
  }

  // Ctrl-C, Ctrl-\, Ctrl-Z, a hang-up or a kill do what they do by default,
  // with the terminal put back first; after fg, or at a new window size, the
  // editor takes the terminal again and draws the prompt and the line anew,
  // at the window's width, from the start of the cursor's row. Nothing above
  // that row is touched: a terminal may or may not have rewrapped it.
  void takeSignals(EditLine* el) {
    bool redraw = false;
    for (std::size_t i = 0; i < caughtSignals.size(); ++i) {
      if (noted[i] == 0) {
        continue;
      }
      noted[i] = 0;
      redraw = true;
      if (i >= firstRedrawSignal) {
        continue;
      }
      el_set(el, EL_PREP_TERM, 0);
      static_cast<void>(
          sigaction(caughtSignals[i], &previousActions[i], nullptr));
      static_cast<void>(std::raise(caughtSignals[i]));
      // Back from a stop.
      const struct sigaction action = noting();
      static_cast<void>(sigaction(caughtSignals[i], &action, nullptr));
    }
    if (redraw) {
      // The shell may have set the terminal its own way meanwhile.
      el_set(el, EL_PREP_TERM, 0);
      el_set(el, EL_PREP_TERM, 1);
      el_resize(el);
      static_cast<void>(std::fputs("\r", screen.get()));
      el_set(el, EL_ECHOTC, "cd", nullptr);  // clear to the screen's end
      el_set(el, EL_REFRESH);
    }
  }

  // One character for libedit, read as its own reader does: byte by byte,
  // decoded by the locale, a byte that cannot begin or go on a character
  // dropped. A signal wakes it, through the pipe, to act on the signal.
  static int readCharacter(EditLine* el, wchar_t* character) noexcept {
    LineEditor& editor = of(el);
    std::mbstate_t state{};
    bool inSequence = false;
    for (;;) {
      editor.takeSignals(el);
      std::array<pollfd, 2> ready = {
          {{STDIN_FILENO, POLLIN, 0}, {editor.wakeUp[0], POLLIN, 0}}};
      if (poll(ready.data(), ready.size(), -1) < 0) {
        if (errno == EINTR) {
          continue;
        }
        *character = L'\0';
        return -1;
      }
      if (ready[1].revents != 0) {
        std::array<char, 64> wakes{};
        while (::read(editor.wakeUp[0], wakes.data(), wakes.size()) > 0) {
        }
        continue;
      }
      char byte = 0;
      const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
      if (count < 0 && errno == EINTR) {
        continue;
      }
      if (count <= 0) {
        *character = L'\0';
        return count == 0 ? 0 : -1;
      }
      std::size_t length = std::mbrtowc(character, &byte, 1, &state);
      if (length == static_cast<std::size_t>(-1) && inSequence) {
        state = std::mbstate_t{};  // the byte may begin a character anew
        length = std::mbrtowc(character, &byte, 1, &state);
      }
      inSequence = length == static_cast<std::size_t>(-2);
      if (length == static_cast<std::size_t>(-1)) {
        state = std::mbstate_t{};
      } else if (!inSequence) {
        return 1;
      }
    }
  }

  static unsigned char complete(EditLine* el, int /*key*/) noexcept {
    LineEditor& editor = of(el);
    try {
      return editor.completeWord(el);
    } catch (...) {
      // Ends the read, which hands the failure on once libedit is done.
      editor.callbackFailure = std::current_exception();
      return CC_EOF;
    }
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

  // Tab, at the description and the type: the line up to the cursor,
  // blanks and all, is matched against the words without regard to ASCII
  // case. One match completes the line in its own spelling; several extend
  // it as far as they agree, and a second Tab lists them.
  unsigned char completeWord(EditLine* el) {
    const std::set<std::string>* const words =
        current == Field::description ? &descriptions
        : current == Field::type      ? &types
                                      : nullptr;
    if (words == nullptr) {
      return CC_NORM;
    }
    const LineInfo* const line = el_line(el);
    const std::string typed(
        line->buffer, static_cast<std::size_t>(line->cursor - line->buffer));
    std::vector<std::string_view> matches;
    for (const std::string& word : *words) {
      if (startsWithIgnoringCase(word, typed)) {
        matches.emplace_back(word);
      }
    }
    if (matches.empty()) {
      return CC_ERROR;
    }
    std::string_view completion = matches.front();
    for (const std::string_view match : matches) {
      completion = completion.substr(0, agreeingLength(completion, match));
    }
    completion = completion.substr(
        0, std::max(typed.size(), wholeCharacters(completion)));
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
      list(matches, screen.get());
      return CC_REDISPLAY;
    }
    lastTab = lineState(el);
    return CC_ERROR;
  }

  static bool startsWithIgnoringCase(std::string_view word,
                                     std::string_view start) {
    return word.size() >= start.size() &&
           agreeingLength(word, start) == start.size();
  }

  // How many bytes the two share from the start, ASCII case aside.
  static std::size_t agreeingLength(std::string_view a, std::string_view b) {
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

  // The length of `text` cut back so as to end on a whole UTF-8 character.
  static std::size_t wholeCharacters(std::string_view text) {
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

  static std::string lineState(EditLine* el) {
    const LineInfo* const line = el_line(el);
    std::string state(line->buffer,
                      static_cast<std::size_t>(line->lastchar - line->buffer));
    state += '\0';
    state += std::to_string(line->cursor - line->buffer);
    return state;
  }

  // The candidates under the line, one a line, as the listing shows texts;
  // libedit then draws the prompt and the line again below them.
  static void list(const std::vector<std::string_view>& matches,
                   std::FILE* to) {
    std::string shown = "\n";
    const auto put = [&shown](std::string_view piece) { shown += piece; };
    const std::size_t listed = std::min(matches.size(), listedAtMost);
    for (std::size_t i = 0; i < listed; ++i) {
      putVisibly(matches[i], put);
      shown += '\n';
    }
    if (matches.size() > listed) {
      shown += "... and " + std::to_string(matches.size() - listed) + " more\n";
    }
    static_cast<void>(std::fwrite(shown.data(), 1, shown.size(), to));
  }

  struct EditLineEnd {
    void operator()(EditLine* el) const { el_end(el); }
  };
  struct HistoryEnd {
    void operator()(History* h) const { history_end(h); }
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

  OutputBuffer& output;
  // Destroyed in reverse: the editor ends before its histories and its
  // streams.
  Complaints complaints;
  std::unique_ptr<std::FILE, FileClose> screen;
  std::array<std::unique_ptr<History, HistoryEnd>, fieldCount> histories;
  std::unique_ptr<EditLine, EditLineEnd> editLine;
  std::string promptText;
  std::string_view unread;  // the rest of the last line, in libedit's memory
  Field current = Field::choice;
  bool ended = false;
  int error = 0;
  std::set<std::string> descriptions;
  std::set<std::string> types = {"Expense", "Income"};
  std::string lastTab;  // the line as the last Tab left it
  std::exception_ptr callbackFailure;
  std::array<struct sigaction, caughtSignals.size()> previousActions{};
  std::array<bool, caughtSignals.size()> caught{};
  std::array<int, 2> wakeUp = {-1, -1};  // a pipe: read end, write end
  // What the signal handler may touch.
  // NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
  static inline std::array<volatile std::sig_atomic_t, caughtSignals.size()>
      noted{};
  static inline int wakeUpEnd = -1;
  // NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)
};

#else

// Built without libedit: input is read as it comes, at a terminal too.
class LineEditor {
 public:
  static std::unique_ptr<LineEditor> open(OutputBuffer& /*output*/) {
    return nullptr;
  }
  static std::size_t read(Field /*field*/, char* /*into*/,
                          std::size_t /*room*/) {
    return 0;
  }
  static void remember(const Transaction& /*transaction*/) {}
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

// Standard input, read in blocks as it arrives, or line by line from the
// line editor where there is one. Before the program waits for input that is
// not there yet, everything written so far is sent, so each prompt is on the
// screen first; input that is already there (a file, or a pipe fed ahead) is
// read without that, and output leaves in large blocks.
class Input {
 public:
  explicit Input(OutputBuffer& out) : output(out) {}

  // Lines come from the line editor from now on, if there is one.
  void use(LineEditor* lineEditor) { editor = lineEditor; }

  // The errno of the read that failed; 0 while input was read or simply
  // ended.
  int failure() const {
    return error == 0 && editor != nullptr ? editor->failure() : error;
  }

  // The field that the next reads are for, whose history the line editor
  // offers.
  void reading(Field field) { current = field; }

  // A stored entry, whose texts the line editor then completes.
  void entered(const Transaction& transaction) {
    if (editor != nullptr) {
      editor->remember(transaction);
    }
  }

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
      // A CR held back from the last block comes first.
      const std::size_t held = crHeldBack ? 1 : 0;
      if (crHeldBack) {
        space[0] = '\r';
      }
      char* const into = space.data() + held;
      const std::size_t room = space.size() - held;
      const std::size_t count = editor != nullptr
                                    ? editor->read(current, into, room)
                                    : readStandardInput(into, room);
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

  OutputBuffer& output;
  LineEditor* editor = nullptr;  // none: standard input is read as it comes
  Field current = Field::choice;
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
  input.reading(Field::description);
  input.skipOne();
  if (!input.readLine(transaction.description)) {
    return false;
  }
  say("Enter amount: ");
  input.reading(Field::amount);
  if (!askAmount(input, transaction.amount)) {
    return false;
  }
  say("Enter date (YYYY-MM-DD): ");
  input.reading(Field::date);
  input.skipOne();
  if (!input.readLine(transaction.date)) {
    return false;
  }
  say("Enter type (Income/Expense): ");
  input.reading(Field::type);
  return input.readLine(transaction.type);
}

// Choices are read by token, so several typed on one line run one after
// another. The end of input ends the session as Exit does.
void runMenu(Input& input, FinanceTracker& tracker) {
  int choice = 0;
  do {
    say(menu);
    input.reading(Field::choice);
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
        input.entered(transaction);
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
  Input input(output);
  bool outOfMemory = false;
  if (commandLine.request == Request::help) {
    say(helpText);
  } else if (commandLine.request == Request::version) {
    say("finance_tracker ");
    say(financeTrackerVersion);
    say("\n");
    say(lineEditing);
  } else {
    try {
      editor = LineEditor::open(output);
      input.use(editor.get());
      FinanceTracker tracker;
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
