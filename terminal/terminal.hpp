// libedit on the terminal: its streams, the terminal's modes, the redraw
// and the width of a text. The signals caught meanwhile are signals.hpp's.
//
// Relies on libedit for: el_init on streams of the program's own, so that no
// settings file is read and its complaints are never shown; EL_PREP_TERM,
// which puts the terminal into the editor's mode and back; el_resize,
// EL_GETTC "co" (the window's width), and EL_ECHOTC "cd" (clear to the end of
// the screen) with EL_REFRESH, to draw the line anew. On the terminal it
// writes only CR itself. From POSIX: isatty, ttyname, open with O_NONBLOCK,
// dup, fdopen, open_memstream, poll, tcflush, tcgetattr and tcsetattr, and
// wcwidth with the locale's LC_CTYPE.
#ifndef FINANCE_TRACKER_TERMINAL_TERMINAL_HPP
#define FINANCE_TRACKER_TERMINAL_TERMINAL_HPP

#include <fcntl.h>
#include <histedit.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string_view>

namespace terminal {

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

  // The terminal in the editor's mode, keys one by one and no echo; and
  // back as the user had it. The editor's mode is kept, to be set again.
  void take() {
    el_set(el.get(), EL_PREP_TERM, 1);
    modeKept = tcgetattr(STDIN_FILENO, &editorMode) == 0;
  }
  void release() const { el_set(el.get(), EL_PREP_TERM, 0); }

  // The editor's mode set again while the editor has the terminal, after
  // someone else may have set it their way (a stop not of the program's
  // own making), without a moment of the user's mode between.
  void takeAgain() const {
    if (modeKept) {
      static_cast<void>(tcsetattr(STDIN_FILENO, TCSADRAIN, &editorMode));
    }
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
  // lines they held: a line counts by its line end (CR, LF, or CR LF), and
  // a half-typed line is dropped uncounted. In the user's mode, between
  // reads, the terminal gives only whole lines; the flush takes the rest.
  std::size_t dropTypedAhead() const {
    const int from = keyboard();
    std::size_t lines = 0;
    bool afterCarriageReturn = false;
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
        if (byte == '\r' || (byte == '\n' && !afterCarriageReturn)) {
          ++lines;
        }
        afterCarriageReturn = byte == '\r';
      }
    }
    static_cast<void>(tcflush(from, TCIFLUSH));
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

  struct EditLineEnd {
    void operator()(EditLine* handle) const { el_end(handle); }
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

  // Destroyed in reverse: the editor ends, and puts the terminal back as it
  // was, before its streams close.
  Complaints complaints;
  Descriptor reopenedKeyboard;  // see keyboard
  termios editorMode{};
  bool modeKept = false;
  std::unique_ptr<std::FILE, FileClose> editorOutput;  // see start
  std::unique_ptr<EditLine, EditLineEnd> el;
};

}  // namespace terminal

#endif
