// The signals that the line editor catches: their handler only notes them,
// and the reader of keys takes each note and acts on it, on the terminal too
// (keys.hpp); nothing here touches the terminal.
//
// Relies on POSIX: sigaction and sigprocmask, with sigemptyset and
// sigaddset; sigtimedwait to take a signal held back; raise, for a signal's
// own action; and a wait for a key that lets the caught signals in with the
// mask given here (pselect, in keys.hpp).
#ifndef FINANCE_TRACKER_TERMINAL_SIGNALS_HPP
#define FINANCE_TRACKER_TERMINAL_SIGNALS_HPP

#include <algorithm>
#include <array>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace terminal {

// The signals of keys and of the window, caught only while a line is read;
// elsewhere they do what they did, but for Ctrl-C's, which is caught and
// blocked all the while the editor is open, so that one typed between two
// reads acts at the next (or stops a listing: see noteInterrupt). They
// stay blocked but while the reader of keys waits, so their handler, which
// only notes them, runs there alone, and the reader acts on them in the
// program's own flow. A signal that the parent ignores stays ignored.
class Signals {
 public:
  Signals() {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, &outside);
    const std::size_t i = indexOf(SIGINT);
    const struct sigaction action = notingAction();
    holdsInterrupt = sigaction(SIGINT, nullptr, &previous[i]) == 0 &&
                     previous[i].sa_handler != SIG_IGN &&
                     sigaction(SIGINT, &action, nullptr) == 0;
    if (!holdsInterrupt) {
      sigprocmask(SIG_SETMASK, &outside, nullptr);
    }
  }
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;
  Signals(Signals&&) = delete;
  Signals& operator=(Signals&&) = delete;

  // Ctrl-C's own action again; one typed since the last read takes effect.
  ~Signals() {
    if (holdsInterrupt) {
      static_cast<void>(sigaction(SIGINT, &previous[indexOf(SIGINT)], nullptr));
    }
    sigprocmask(SIG_SETMASK, &outside, nullptr);
  }

  void catchAll() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : caught) {
      sigaddset(&blocked, signal);
    }
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    const struct sigaction action = notingAction();
    for (std::size_t i = 0; i < caught.size(); ++i) {
      if (caught[i] != SIGINT) {
        installed[i] = sigaction(caught[i], nullptr, &previous[i]) == 0 &&
                       previous[i].sa_handler != SIG_IGN &&
                       sigaction(caught[i], &action, nullptr) == 0;
      }
    }
  }

  // Their own actions again, Ctrl-C's aside; then a signal that came since
  // the last wait takes effect, with the terminal as the user had it.
  void releaseAll() {
    for (std::size_t i = 0; i < caught.size(); ++i) {
      if (installed[i]) {
        static_cast<void>(sigaction(caught[i], &previous[i], nullptr));
        installed[i] = false;
      }
    }
    sigset_t mask = outside;
    if (holdsInterrupt) {
      sigaddset(&mask, SIGINT);
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
  }

  // The mask for the wait for a key: the one from before, which lets the
  // caught signals in.
  const sigset_t* waitMask() const { return &outside; }

  // Takes a Ctrl-C that came while it was blocked, between reads, so that
  // it acts before any key typed after it: a wait for a key that is there
  // already would not let it in.
  bool takePendingInterrupt() const {
    if (!holdsInterrupt) {
      return false;
    }
    const sigset_t interrupt = interruptOnly();
    const timespec now{};
    return sigtimedwait(&interrupt, nullptr, &now) == SIGINT;
  }

  // For a listing: Ctrl-C let in, one that came already too, and only
  // noted, with no restart, so that a write under way returns early.
  void noteInterrupt() const {
    if (!holdsInterrupt) {
      return;
    }
    const sigset_t interrupt = interruptOnly();
    sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
  }

  // Whether a Ctrl-C was noted and not taken yet; and the note taken.
  static bool interruptNoted() { return noted[indexOf(SIGINT)] != 0; }
  static bool takeNotedInterrupt() {
    const bool was = interruptNoted();
    noted[indexOf(SIGINT)] = 0;
    return was;
  }

  // After a listing: Ctrl-C caught and blocked again, for the reads.
  void holdInterrupt() const {
    if (!holdsInterrupt) {
      return;
    }
    const sigset_t interrupt = interruptOnly();
    sigprocmask(SIG_BLOCK, &interrupt, nullptr);
    const struct sigaction action = notingAction();
    static_cast<void>(sigaction(SIGINT, &action, nullptr));
  }

  // Ctrl-C does what it does when it is not caught: the run ends by it.
  // The terminal is as the user has it between reads.
  [[noreturn]] void endByInterrupt() {
    static_cast<void>(sigaction(SIGINT, &previous[indexOf(SIGINT)], nullptr));
    static_cast<void>(std::raise(SIGINT));  // pending, until unblocked
    const sigset_t only = interruptOnly();
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    // Not reached: the parent's action, caught or not, is the default one
    // once exec has run, and it ends the run.
    std::_Exit(128 + SIGINT);
  }

  // The first signal noted since the last call, in the order of `caught`,
  // its note taken; nullopt when none is. The reader of keys acts on each
  // (see KeyReader::actOnSignals).
  static std::optional<int> takeNoted() {
    for (std::size_t i = 0; i < caught.size(); ++i) {
      if (noted[i] != 0) {
        noted[i] = 0;
        return caught[i];
      }
    }
    return std::nullopt;
  }

  // Does what the signal does when it is not caught: stops the program, or
  // ends it; the caller has put the terminal back as the user had it. Back
  // from a stop, it is caught again, and the SIGCONT that continued the
  // program, held back meanwhile, is taken, so that the line is drawn no
  // second time.
  void actByDefault(int signal) {
    const std::size_t i = indexOf(signal);
    static_cast<void>(sigaction(signal, &previous[i], nullptr));
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    static_cast<void>(std::raise(signal));  // pending, until unblocked
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    sigprocmask(SIG_BLOCK, &only, nullptr);
    const struct sigaction action = notingAction();
    static_cast<void>(sigaction(signal, &action, nullptr));
    sigset_t continuation;
    sigemptyset(&continuation);
    sigaddset(&continuation, SIGCONT);
    const timespec now{};
    static_cast<void>(sigtimedwait(&continuation, nullptr, &now));
    noted[indexOf(SIGCONT)] = 0;
  }

 private:
  static constexpr std::array<int, 7> caught = {
      SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};

  static std::size_t indexOf(int signal) {
    return static_cast<std::size_t>(
        std::find(caught.begin(), caught.end(), signal) - caught.begin());
  }

  static void note(int signal) { noted[indexOf(signal)] = 1; }

  static sigset_t interruptOnly() {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    return interrupt;
  }

  // The handler's action: it notes the signal, and nothing else.
  static struct sigaction notingAction() {
    struct sigaction action {};
    action.sa_handler = &note;
    sigemptyset(&action.sa_mask);
    return action;
  }

  std::array<struct sigaction, caught.size()> previous{};
  std::array<bool, caught.size()> installed{};
  sigset_t outside{};  // the mask from before the editor opened
  bool holdsInterrupt = false;
  // What the handler may touch.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
  static inline std::array<volatile std::sig_atomic_t, caught.size()> noted{};
};

}  // namespace terminal

#endif
