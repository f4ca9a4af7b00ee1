// libedit on the terminal: its streams, the terminal's modes, the redraw
// and the width of a text. The signals caught meanwhile are signals.hpp's.
//
// Relies on libedit for: el_init on streams of the program's own, so that no
// settings file is read and its complaints are never shown; EL_PREP_TERM,
// which puts the terminal into the editor's mode; EL_SETTY, so that its mode
// between reads is the one of its reads; EL_EDITMODE off before el_end,
// whose own restore would flush what was typed; el_resize, EL_GETTC "co"
// (the window's width), and EL_ECHOTC "cd" (clear to the end of the screen)
// with EL_REFRESH, to draw the line anew. On the terminal it
// writes only CR itself, and xterm's bracketed paste on and off (CSI ?2004h
// and CSI ?2004l), which a terminal without it ignores. From POSIX: isatty,
// ttyname, open with O_NONBLOCK, dup, fdopen, open_memstream, poll, write,
// tcgetattr and tcsetattr (TCSANOW, never a flush), and wcwidth with the
// locale's LC_CTYPE.
#ifndef FINANCE_TRACKER_TERMINAL_TERMINAL_HPP
#define FINANCE_TRACKER_TERMINAL_TERMINAL_HPP

#include <fcntl.h>
#include <histedit.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string_view>

namespace terminal {

// The user's mode and the program's, for the handlers of signals too.
struct TerminalModes {
  termios user{};
  termios program{};
  bool kept = false;                       // both are kept
  volatile std::sig_atomic_t entered = 0;  // the program's mode is set
};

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
      return nullptr;  // not even C.UTF-8
    }
    std::unique_ptr<Terminal> terminal(new Terminal);
    if (!terminal->start()) {
      static_cast<void>(std::setlocale(LC_CTYPE, "C"));
      return nullptr;
    }
    return terminal;
  }

  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  Terminal(Terminal&&) = delete;
  Terminal& operator=(Terminal&&) = delete;
  ~Terminal() { release(); }

  // libedit's handle on the terminal.
  EditLine* libedit() const { return el.get(); }

  // Where the keys are read: the terminal of standard input, opened anew
  // without blocking, so that a read after the wait for a key never hangs
  // when Ctrl-C has made the terminal drop what it held unread. Standard
  // input itself where it cannot be opened so.
  int keyboard() const {
    return reopenedKeyboard.fd >= 0 ? reopenedKeyboard.fd : STDIN_FILENO;
  }

  // The editor's drawing, and what the program writes among it.
  void show(std::string_view text) const {
    static_cast<void>(
        std::fwrite(text.data(), 1, text.size(), editorOutput.get()));
    static_cast<void>(std::fflush(editorOutput.get()));
  }

  // The program's mode, the one place that enters and leaves it: keys one
  // by one and no echo, the terminal flushing nothing at Ctrl-C, Ctrl-\ or
  // Ctrl-Z, and bracketed paste on. Taken at the first read and kept to the
  // end, between reads too, so that keys typed or pasted meanwhile meet
  // neither the terminal's echo nor its line editing: libedit's own mode
  // between its reads is made the same (see prepare). Left before a stop
  // and at every way out, as the user had the terminal, with nothing typed
  // dropped: what comes after the program's last line is the shell's.
  void take() {
    if (modes.entered != 0) {
      return;
    }
    if (!modes.kept) {
      prepare();
      return;
    }
    takeAgain();
  }
  // Members, as the reader of keys calls them on its terminal, though the
  // modes are the handlers' too.
  // NOLINTNEXTLINE(readability-convert-member-functions-to-static)
  void release() const { putBack(); }

  // The program's mode set again while the editor has the terminal, after
  // someone else may have set it their way (a stop not of the program's
  // own making), without a moment of the user's mode between.
  // NOLINTNEXTLINE(readability-convert-member-functions-to-static)
  void takeAgain() const { enter(); }

  // Whether the program's mode swaps CR and LF as they come in (see
  // LineEditor's start), which the reader of keys then undoes.
  static bool swapsLineEnds() {
    return modes.kept &&
           (modes.program.c_iflag & (ICRNL | INLCR | IGNCR)) == (ICRNL | INLCR);
  }

  // For the handlers of signals, which may call them at any moment: each
  // only calls tcsetattr and write.
  static void putBack() {
    if (modes.entered == 0) {
      return;
    }
    modes.entered = 0;
    writeSequence(pasteOff);
    static_cast<void>(tcsetattr(STDIN_FILENO, TCSANOW, &modes.user));
  }
  static void enter() {
    if (!modes.kept) {
      return;
    }
    static_cast<void>(tcsetattr(STDIN_FILENO, TCSANOW, &modes.program));
    modes.entered = 1;
    writeSequence(pasteOn);
  }

  // After fg, or at a new window size: the prompt and the line drawn anew
  // at the window's width from the start of the cursor's row. Nothing above
  // that row is touched: a terminal may or may not have rewrapped it. The
  // terminal is in the editor's mode by then, so that no key typed
  // meanwhile meets the terminal's own line editing.
  void redraw() const {
    el_resize(el.get());
    static_cast<void>(std::fputs("\r", editorOutput.get()));
    el_set(el.get(), EL_ECHOTC, "cd", nullptr);  // clear to the screen's end
    el_set(el.get(), EL_REFRESH);
  }

  // Drops the keys typed ahead and not read yet, and tells how many whole
  // lines they held: a line counts by its line end (CR, LF, or CR LF, which
  // the program's mode hands on as LF CR: see LineEditor's start), and a
  // half-typed line is dropped uncounted. Each is read to be counted: no
  // flush drops a line unsaid.
  std::size_t dropTypedAhead() const {
    const int from = keyboard();
    std::size_t lines = 0;
    char lastLineEnd = '\0';  // the first of a pair, which the next may end
    std::array<char, 512> bytes{};
    for (;;) {
      pollfd ready{from, POLLIN, 0};
      if (poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) {
        break;
      }
      const ssize_t count = ::read(from, bytes.data(), bytes.size());
      if (count < 0 || (count == 0 && (ready.revents & POLLHUP) != 0)) {
        break;  // the terminal gone; a 0 alone is an end-of-file key
      }
      for (ssize_t i = 0; i < count; ++i) {
        const char byte = bytes[static_cast<std::size_t>(i)];
        const bool lineEnd = byte == '\r' || byte == '\n';
        const bool paired =
            lineEnd && lastLineEnd != '\0' && byte != lastLineEnd;
        if (lineEnd && !paired) {
          ++lines;
        }
        lastLineEnd = lineEnd && !paired ? byte : '\0';
      }
    }
    return lines;
  }

  // The window's width in columns.
  std::size_t width() const {
    int columns = 0;
    el_get(el.get(), EL_GETTC, "co", &columns);
    return columns > 0 ? static_cast<std::size_t>(columns) : 80;
  }

  // The columns that `text` takes on the screen: wide characters two; a
  // byte that the locale cannot decode, one.
  static std::size_t columnsOf(std::string_view text) {
    std::size_t columns = 0;
    std::mbstate_t state{};
    for (std::size_t i = 0; i < text.size();) {
      wchar_t character = 0;
      const std::size_t length =
          std::mbrtowc(&character, text.data() + i, text.size() - i, &state);
      // A byte that the locale cannot decode: a guard, since the texts come
      // decoded from the keyboard.
      if (length == 0 || length > text.size() - i) {
        state = std::mbstate_t{};
        ++columns;
        ++i;
        continue;
      }
      const int taken = ::wcwidth(character);
      columns += taken < 0 ? 1 : static_cast<std::size_t>(taken);
      i += length;
    }
    return columns;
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
    if (locale == nullptr) {  // no C.UTF-8: see open
      static_cast<void>(std::setlocale(LC_CTYPE, "C"));
      return false;
    }
    return true;
  }

  static constexpr std::string_view pasteOn = "\x1b[?2004h";
  static constexpr std::string_view pasteOff = "\x1b[?2004l";

  // Async-signal-safe, for the handlers too; a sequence the terminal does
  // not take changes nothing worth a failure.
  static void writeSequence(std::string_view sequence) {
    const ssize_t written =
        ::write(STDOUT_FILENO, sequence.data(), sequence.size());
    static_cast<void>(written);
  }

  // The user's mode kept, and libedit's mode for its reads taken, with no
  // flush at Ctrl-C, Ctrl-\ or Ctrl-Z; libedit's mode between its reads,
  // which it sets as each read ends, is made the same in every flag that
  // tells them apart, so that the terminal never goes back to the user's
  // mode between two reads.
  void prepare() {
    if (tcgetattr(STDIN_FILENO, &modes.user) != 0) {
      el_set(el.get(), EL_PREP_TERM, 1);
      return;  // the terminal gone: libedit's mode alone, as it can
    }
    el_set(el.get(), EL_PREP_TERM, 1);
    el_set(el.get(), EL_SETTY, "-d", "+noflsh", nullptr);
    termios reading{};
    if (tcgetattr(STDIN_FILENO, &reading) != 0) {
      return;
    }
    for (const Flag& flag : flags) {
      const tcflag_t before = modes.user.*(flag.field) & flag.bit;
      const tcflag_t after = reading.*(flag.field) & flag.bit;
      if (before != after || flag.bit == NOFLSH) {
        const char* const setting = after != 0 ? flag.on : flag.off;
        el_set(el.get(), EL_SETTY, "-x", setting, nullptr);
      }
    }
    modes.program = reading;
    modes.kept = true;
    modes.entered = 1;
    writeSequence(pasteOn);
  }

  // The flags of a mode that libedit's setty names.
  struct Flag {
    tcflag_t termios::*field;
    tcflag_t bit;
    const char* on;
    const char* off;
  };
  static constexpr std::array<Flag, 20> flags = {{
      {&termios::c_lflag, ISIG, "+isig", "-isig"},
      {&termios::c_lflag, ICANON, "+icanon", "-icanon"},
      {&termios::c_lflag, ECHO, "+echo", "-echo"},
      {&termios::c_lflag, ECHOE, "+echoe", "-echoe"},
      {&termios::c_lflag, ECHOK, "+echok", "-echok"},
      {&termios::c_lflag, ECHONL, "+echonl", "-echonl"},
      {&termios::c_lflag, ECHOCTL, "+echoctl", "-echoctl"},
      {&termios::c_lflag, ECHOKE, "+echoke", "-echoke"},
      {&termios::c_lflag, IEXTEN, "+iexten", "-iexten"},
      {&termios::c_lflag, NOFLSH, "+noflsh", "-noflsh"},
      {&termios::c_lflag, TOSTOP, "+tostop", "-tostop"},
      {&termios::c_iflag, INLCR, "+inlcr", "-inlcr"},
      {&termios::c_iflag, IGNCR, "+igncr", "-igncr"},
      {&termios::c_iflag, ICRNL, "+icrnl", "-icrnl"},
      {&termios::c_iflag, IXON, "+ixon", "-ixon"},
      {&termios::c_iflag, IXOFF, "+ixoff", "-ixoff"},
      {&termios::c_iflag, ISTRIP, "+istrip", "-istrip"},
      {&termios::c_oflag, OPOST, "+opost", "-opost"},
      {&termios::c_oflag, ONLCR, "+onlcr", "-onlcr"},
      {&termios::c_oflag, OCRNL, "+ocrnl", "-ocrnl"},
  }};

  // open_memstream, dup and fdopen fail only when memory or descriptors run
  // out.
  bool start() {
    complaints.file.reset(open_memstream(&complaints.text, &complaints.size));
    if (complaints.file == nullptr) {
      return false;
    }
    // The editor's drawing goes out in blocks through a stream of its own,
    // which libedit flushes as it waits for a key; standard output stays
    // unbuffered, for the program's own output.
    const int outputCopy = dup(STDOUT_FILENO);
    if (outputCopy < 0) {
      return false;
    }
    std::FILE* const outputFile = fdopen(outputCopy, "w");
    if (outputFile == nullptr) {
      // A failed fdopen leaves the descriptor open; cppcheck takes it as
      // closed by fdopen all the same.
      // cppcheck-suppress doubleFree
      static_cast<void>(close(outputCopy));
      return false;
    }
    editorOutput.reset(outputFile);
    std::array<char, 256> name{};
    if (ttyname_r(STDIN_FILENO, name.data(), name.size()) == 0) {
      reopenedKeyboard.fd =
          ::open(name.data(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    // libedit says on its error stream when the terminal database does not
    // know TERM; that goes here and is never shown, and the program reads
    // without the editor.
    el.reset(el_init("finance_tracker", stdin, editorOutput.get(),
                     complaints.file.get()));
    return el != nullptr && std::fflush(complaints.file.get()) == 0 &&
           complaints.size == 0;
  }

  // libedit's own end would put the terminal back with a flush that drops
  // what was typed after the program's last line: editing is turned off
  // first, which it then leaves alone.
  struct EditLineEnd {
    void operator()(EditLine* handle) const {
      el_set(handle, EL_EDITMODE, 0);
      el_end(handle);
    }
  };
  struct FileClose {
    void operator()(std::FILE* file) const {
      static_cast<void>(std::fclose(file));  // NOLINT(*-owning-memory)
    }
  };
  // A file descriptor, closed with its owner.
  struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor() {
      if (fd >= 0) {
        // cppcheck takes the one close of each destructor for two.
        // cppcheck-suppress doubleFree
        static_cast<void>(close(fd));
      }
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

  // Destroyed in reverse: the editor ends before its streams close; the
  // terminal is put back first (see ~Terminal).
  Complaints complaints;
  Descriptor reopenedKeyboard;  // see keyboard
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
  static inline TerminalModes modes{};
  std::unique_ptr<std::FILE, FileClose> editorOutput;  // see start
  std::unique_ptr<EditLine, EditLineEnd> el;
};

}  // namespace terminal

#endif
