// The keys of the terminal as the key reader's source: one byte at a time
// from the terminal, a wait with pselect, so that the caught signals come
// in only there (signals.hpp), and each signal acted on, on the terminal
// (terminal.hpp), before the reader reads on. Relies on POSIX pselect and
// read.
#ifndef FINANCE_TRACKER_TERMINAL_TERMINAL_KEYS_HPP
#define FINANCE_TRACKER_TERMINAL_TERMINAL_KEYS_HPP

#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <optional>

#include "keys.hpp"
#include "signals.hpp"
#include "terminal.hpp"

namespace terminal {

// The keys of the terminal, with the signals caught while a line is read.
class TerminalKeys final : public KeySource {
 public:
  TerminalKeys(Terminal& opened, Signals& caught)
      : terminal(opened), signals(caught) {}

  // A Ctrl-C that came while it was blocked, between reads, acts before
  // any key typed after it: a wait for a key that is there already would
  // not let it in, so it is let in here, where the handler notes it.
  bool takeSignals() override {
    const bool interrupted = actOnSignals();
    return signals.takePendingInterrupt() || interrupted;
  }

  Wait wait(const timespec* timeout) override {
    const int keyboard = terminal.keyboard();
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(keyboard, &ready);
    const int waited = pselect(keyboard + 1, &ready, nullptr, nullptr, timeout,
                               signals.waitMask());
    if (waited > 0) {
      return Wait::ready;
    }
    if (waited == 0) {
      return Wait::timedOut;
    }
    return errno == EINTR ? Wait::signalled : Wait::failed;
  }

  // CR and LF as they were typed: the terminal swaps them as they come in
  // when its mode says so (see LineEditor's start).
  int read(char& byte) override {
    const ssize_t count = ::read(terminal.keyboard(), &byte, 1);
    if (count > 0 && (byte == '\r' || byte == '\n') &&
        Terminal::swapsLineEnds()) {
      byte = byte == '\r' ? '\n' : '\r';
    }
    return count > 0 ? 1 : static_cast<int>(count);
  }

 private:
  // Acts on the signals noted since the last call: Ctrl-\, Ctrl-Z, a
  // hang-up or a kill do what they do by default, with the terminal put
  // back first; after fg, or at a new window size, the line is drawn again,
  // once for each continuation. True when Ctrl-C came, which is handed on.
  bool actOnSignals() {
    bool interrupted = false;
    bool drawAgain = false;
    while (const std::optional<int> signal = Signals::takeNoted()) {
      if (*signal == SIGINT) {
        interrupted = true;
      } else if (*signal == SIGWINCH) {
        drawAgain = true;
      } else if (*signal == SIGCONT) {
        // Stopped by someone else: whoever had the terminal meanwhile may
        // have set it their way.
        terminal.takeAgain();
        drawAgain = true;
      } else {
        terminal.release();
        signals.actByDefault(*signal);
        // Back from the stop, whose continuation is spent: the terminal is
        // taken before the line is drawn.
        terminal.take();
        drawAgain = true;
      }
    }
    if (drawAgain) {
      terminal.redraw();
    }
    return interrupted;
  }

  Terminal& terminal;
  Signals& signals;
};

}  // namespace terminal

#endif
