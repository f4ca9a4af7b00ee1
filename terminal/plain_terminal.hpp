// The plain typed session: lines typed at a terminal that the line editor
// cannot draw on (standard output no terminal, TERM dumb or unknown, or a
// build without libedit), read in the terminal's own canonical mode, with
// its echo and its editing, by the session rules that hold with the editor.
// Relies on POSIX for: tcgetattr and tcsetattr (NOFLSH for the session, and
// canonical mode off for a moment to see what is typed ahead), tcflush,
// sigaction, sigprocmask and pselect (a Ctrl-C waits, blocked, until the
// program waits for input) and read and write on the descriptors.
#ifndef FINANCE_TRACKER_TERMINAL_PLAIN_TERMINAL_HPP
#define FINANCE_TRACKER_TERMINAL_PLAIN_TERMINAL_HPP

#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "../common/front_end.hpp"
#include "session_rules.hpp"

namespace terminal {

namespace plain {

// What the signal handlers share with the session: the terminal's modes as
// found, to put back on the way out, and whether a Ctrl-C came.
struct Shared {
  termios found{};
  volatile std::sig_atomic_t modesChanged = 0;
  volatile std::sig_atomic_t interrupted = 0;
};

inline Shared& shared() {
  static Shared state;
  return state;
}

inline void restoreModes() {
  if (shared().modesChanged != 0) {
    tcsetattr(STDIN_FILENO, TCSANOW, &shared().found);
  }
}

extern "C" inline void noteInterrupt(int /*signal*/) {
  shared().interrupted = 1;
}

// A signal that ends the program: the terminal as found, then the signal's
// own action, which the handler was installed to give way to
// (SA_RESETHAND) and which is not held back while it runs (SA_NODEFER).
extern "C" inline void endBySignal(int signal) {
  const int saved = errno;
  restoreModes();
  static_cast<void>(raise(signal));
  errno = saved;
}

// The signals that end the program while the terminal is in the session's
// modes, each with the action it had.
inline constexpr std::array<int, 4> endingSignals = {SIGTERM, SIGHUP, SIGQUIT,
                                                     SIGPIPE};

}  // namespace plain

class PlainTerminal final : public FrontEnd {
 public:
  // Where standard input is a terminal.
  static std::unique_ptr<PlainTerminal> open() {
    termios modes{};
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &modes) != 0) {
      return nullptr;
    }
    return std::unique_ptr<PlainTerminal>(new PlainTerminal(modes));
  }

  PlainTerminal(const PlainTerminal&) = delete;
  PlainTerminal& operator=(const PlainTerminal&) = delete;
  PlainTerminal(PlainTerminal&&) = delete;
  PlainTerminal& operator=(PlainTerminal&&) = delete;

  ~PlainTerminal() override {
    plain::restoreModes();
    plain::shared().modesChanged = 0;
    // A Ctrl-C still held back meets the session's handler, not the end.
    sigprocmask(SIG_SETMASK, &outerMask, nullptr);
    if (interruptCaught) {
      sigaction(SIGINT, &outerInterrupt, nullptr);
    }
    for (std::size_t i = 0; i < plain::endingSignals.size(); ++i) {
      if (endingCaught[i]) {
        sigaction(plain::endingSignals[i], &outerEnding[i], nullptr);
      }
    }
  }

  // The end of input, and a failure, are final: every read after them
  // gives the end again.
  TypedLine readLine(Field field, std::string_view prompt) override {
    if (ended) {
      return {};
    }
    rules.reading(field);
    for (;;) {
      if (!write(prompt)) {
        // No read failed: the output's failure shows as the run ends, in
        // the next write.
        ended = true;
        return {};
      }
      const Got got = readTypedLine();
      if (got == Got::line) {
        lastWritten = '\n';  // the terminal echoed its line end
        std::string_view typed = line;
        typed.remove_suffix(1);
        if (!holdsControl(typed)) {
          return {Outcome::read, line};
        }
        show(controlNotice);
        rules.reading(field);
        continue;
      }
      if (got == Got::failed) {
        ended = true;
        return {};
      }
      const Press press =
          got == Got::interrupt ? Press::interrupt : Press::endOfInput;
      std::size_t dropped = 0;
      bool lineEmpty = true;
      if (press == Press::interrupt) {
        dropped = dropTyped(lineEmpty);
      }
      // The cursor is after the prompt, or after the ^C the terminal wrote.
      show("\n");
      const Meaning meaning = rules.meaningOf(press, lineEmpty);
      if (SessionRules::dropsTypedAhead(press)) {
        show(droppedLinesNotice(dropped));
      }
      switch (meaning) {
        case Meaning::takeBackEntry:
          return {Outcome::takenBack, {}};
        case Meaning::takeBackLine:
          rules.reading(field);
          break;
        case Meaning::warn:
          show(pressAgainNotice(press == Press::interrupt ? "Ctrl-C"
                                                          : "Ctrl-D"));
          break;
        case Meaning::endByInterrupt:
          endByInterrupt();
          break;
        case Meaning::endOfInput:
          ended = true;
          return {};
      }
    }
  }

  void took(Field /*field*/, std::string_view /*text*/) override {}
  void stored() override { rules.stored(); }
  int failure() const override { return error; }

  void refused() override {
    bool empty = true;
    show(droppedLinesNotice(dropTyped(empty)));
  }

  // A Ctrl-C may now cut the listing's writes short.
  void listing() override {
    plain::shared().interrupted = 0;
    listingNow = true;
    sigprocmask(SIG_SETMASK, &waitMask, nullptr);
  }

  bool listed() override {
    sigprocmask(SIG_SETMASK, &sessionMask, nullptr);
    listingNow = false;
    if (plain::shared().interrupted == 0) {
      return false;
    }
    plain::shared().interrupted = 0;
    if (lastWritten != '\n') {
      show("\n");  // the row the listing was cut short in
    }
    bool empty = true;
    show(droppedLinesNotice(dropTyped(empty)));
    return true;
  }

  // Each block in whole, through the interruptions of other signals; in a
  // listing that a Ctrl-C stopped, none.
  bool write(std::string_view block) override {
    while (!block.empty()) {
      if (listingNow && plain::shared().interrupted != 0) {
        return true;
      }
      const ssize_t written =
          ::write(STDOUT_FILENO, block.data(), block.size());
      if (written < 0) {
        if (errno == EINTR) {
          continue;
        }
        return false;
      }
      if (written > 0) {
        lastWritten = block[static_cast<std::size_t>(written) - 1];
      }
      block.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

 private:
  enum class Got { line, interrupt, endOfInput, failed };

  explicit PlainTerminal(const termios& modes)
      : outerMask(holdInterrupts()),
        sessionMask(withInterrupt(outerMask, true)),
        waitMask(withInterrupt(outerMask, false)) {
    plain::Shared& state = plain::shared();
    state.found = modes;
    state.interrupted = 0;
    // A signal that was ignored as the program started stays ignored.
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGINT, nullptr, &outerInterrupt) == 0 &&
        outerInterrupt.sa_handler != SIG_IGN) {
      action.sa_handler = plain::noteInterrupt;
      action.sa_flags = 0;  // no SA_RESTART: a write under way ends early
      interruptCaught = sigaction(SIGINT, &action, nullptr) == 0;
    }
    for (std::size_t i = 0; i < plain::endingSignals.size(); ++i) {
      if (sigaction(plain::endingSignals[i], nullptr, &outerEnding[i]) == 0 &&
          outerEnding[i].sa_handler != SIG_IGN) {
        action.sa_handler = plain::endBySignal;
        action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
        endingCaught[i] =
            sigaction(plain::endingSignals[i], &action, nullptr) == 0;
      }
    }
    // The lines that a Ctrl-C drops stay, so that they are counted.
    termios session = modes;
    session.c_lflag |= NOFLSH;
    state.modesChanged = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &session);
  }

  // Ctrl-C held back from here on, as the program began; the mask it had.
  static sigset_t holdInterrupts() {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigset_t outer;
    sigprocmask(SIG_BLOCK, &interrupt, &outer);
    return outer;
  }

  static sigset_t withInterrupt(sigset_t mask, bool held) {
    if (held) {
      sigaddset(&mask, SIGINT);
    } else {
      sigdelset(&mask, SIGINT);
    }
    return mask;
  }

  // Until standard input has something to read, with Ctrl-C let through,
  // so that one typed meanwhile, or since the last read, ends the wait.
  Got waitForInput() {
    for (;;) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(STDIN_FILENO, &readable);
      plain::shared().interrupted = 0;
      const int ready = pselect(STDIN_FILENO + 1, &readable, nullptr, nullptr,
                                nullptr, &waitMask);
      if (plain::shared().interrupted != 0) {
        plain::shared().interrupted = 0;
        return Got::interrupt;
      }
      if (ready >= 0) {
        return Got::line;
      }
      if (errno != EINTR) {  // else a stop and SIGCONT, or another signal
        error = errno;
        return Got::failed;
      }
    }
  }

  // A line, with its line end, into `line`; or why there is none.
  Got readTypedLine() {
    line.clear();
    for (;;) {
      const Got waited = waitForInput();
      if (waited != Got::line) {
        return waited;
      }
      std::array<char, 4096> block{};
      const ssize_t count = ::read(STDIN_FILENO, block.data(), block.size());
      if (count < 0) {
        if (errno == EINTR || errno == EAGAIN) {
          continue;
        }
        error = errno;
        return Got::failed;
      }
      if (count == 0) {
        if (line.empty()) {
          return Got::endOfInput;
        }
        // Ctrl-D after text gave it without a line end; the line ends here.
        show("\n");
        line += '\n';
        return Got::line;
      }
      line.append(block.data(), static_cast<std::size_t>(count));
      if (line.back() == '\n') {
        return Got::line;
      }
    }
  }

  // Drops what the terminal holds unread: the whole lines typed ahead,
  // whose number it gives, and a line begun; `empty` whether there was
  // nothing at all. Canonical mode hands out only whole lines, so it is
  // off while the rest is read.
  static std::size_t dropTyped(bool& empty) {
    termios now{};
    std::size_t lines = 0;
    empty = true;
    if (tcgetattr(STDIN_FILENO, &now) != 0) {
      return 0;
    }
    termios raw = now;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
      std::array<char, 4096> block{};
      for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, block.data(), block.size());
        if (count < 0 && errno == EINTR) {
          continue;
        }
        if (count <= 0) {
          break;
        }
        empty = false;
        const char* const first = block.data();
        lines +=
            static_cast<std::size_t>(std::count(first, first + count, '\n'));
      }
    }
    tcflush(STDIN_FILENO, TCIFLUSH);
    tcsetattr(STDIN_FILENO, TCSANOW, &now);
    return lines;
  }

  // A notice or a line end of the front end's own; a failure shows in the
  // next prompt's write.
  void show(std::string_view text) { static_cast<void>(write(text)); }

  // The run ends as a Ctrl-C ends a program, the terminal as it was found.
  [[noreturn]] void endByInterrupt() {
    plain::restoreModes();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigprocmask(SIG_SETMASK, &waitMask, nullptr);
    static_cast<void>(raise(SIGINT));
    _exit(128 + SIGINT);  // only where SIGINT could not end it
  }

  SessionRules rules;
  std::string line;  // the line read last, with its line end
  int error = 0;
  bool ended = false;  // input ended, or could not be read
  bool listingNow = false;
  char lastWritten = '\n';  // where the cursor was left: a row ended or not
  sigset_t outerMask{};     // as the program began
  sigset_t sessionMask{};   // with Ctrl-C held back
  sigset_t waitMask{};      // with Ctrl-C let through
  struct sigaction outerInterrupt {};
  std::array<struct sigaction, plain::endingSignals.size()> outerEnding{};
  bool interruptCaught = false;
  std::array<bool, plain::endingSignals.size()> endingCaught{};
};

}  // namespace terminal

#endif
