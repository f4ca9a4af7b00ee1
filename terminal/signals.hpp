// The signals that the line editor catches. While a line is read, the
// handler of the keys' and the window's signals only notes them, and the
// reader of keys takes each note and acts on it, on the terminal too
// (keys.hpp). The signals that end the program, and Ctrl-Z between reads,
// act at once: their handlers put the terminal back by the hooks they are
// given (Terminal's, which only call tcsetattr and write) before the signal
// does what it does by default.
//
// Relies on POSIX: sigaction, with SA_SIGINFO to tell a fault from a signal
// sent, and sigprocmask, with sigemptyset and sigaddset; sigpending to see a
// signal held back, which a moment unblocked lets in to be noted (no
// sigtimedwait: some systems lack it); raise, for a signal's own action; and
// a wait for a key that lets the caught signals in with the mask given here
// (pselect, in keys.hpp).
#ifndef FINANCE_TRACKER_TERMINAL_SIGNALS_HPP
#define FINANCE_TRACKER_TERMINAL_SIGNALS_HPP

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace terminal {

// What the handlers that act at once do to the terminal: put it back as
// the user had it, and take it again after a stop. Both must be
// async-signal-safe.
struct TerminalHooks {
  void (*putBack)() = nullptr;
  void (*takeAgain)() = nullptr;
};

// The signals of keys and of the window, caught only while a line is read;
// elsewhere they do what they did, but for Ctrl-C's, which is caught and
// blocked all the while the editor is open, so that one typed between two
// reads acts at the next (or stops a listing: see noteInterrupt), and for
// Ctrl-Z's, which between reads stops the program at once with the terminal
// put back. They stay blocked but while the reader of keys waits, so their
// handler, which only notes them, runs there alone, and the reader acts on
// them in the program's own flow. The signals that end the program by
// default and mean nothing else here (see ending) are caught all the while,
// and end it at once with the terminal put back. A signal that the parent
// ignores stays ignored.
class Signals {
 public:
  explicit Signals(TerminalHooks terminal) {
    hooks = terminal;
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, &outside);
    for (std::size_t i = 0; i < caught.size(); ++i) {
      catchable[i] = sigaction(caught[i], nullptr, &previous[i]) == 0 &&
                     previous[i].sa_handler != SIG_IGN;
    }
    const std::size_t i = indexOf(SIGINT);
    const struct sigaction action = notingAction();
    holdsInterrupt = catchable[i] && sigaction(SIGINT, &action, nullptr) == 0;
    if (!holdsInterrupt) {
      sigprocmask(SIG_SETMASK, &outside, nullptr);
    }
    const struct sigaction stop = actionOf(&stopAtOnce);
    const std::size_t suspend = indexOf(SIGTSTP);
    stopsAtOnce = catchable[suspend] && sigaction(SIGTSTP, &stop, nullptr) == 0;
    const struct sigaction end = actionOf(&endAtOnce);
    for (std::size_t j = 0; j < ending.size(); ++j) {
      endingCaught[j] =
          sigaction(ending[j], nullptr, &endingPrevious[j]) == 0 &&
          endingPrevious[j].sa_handler != SIG_IGN &&
          sigaction(ending[j], &end, nullptr) == 0;
    }
  }
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;
  Signals(Signals&&) = delete;
  Signals& operator=(Signals&&) = delete;

  // Their own actions again; a Ctrl-C typed since the last read takes
  // effect. The terminal is put back by then.
  ~Signals() {
    for (std::size_t j = 0; j < ending.size(); ++j) {
      if (endingCaught[j]) {
        static_cast<void>(sigaction(ending[j], &endingPrevious[j], nullptr));
      }
    }
    if (stopsAtOnce) {
      static_cast<void>(
          sigaction(SIGTSTP, &previous[indexOf(SIGTSTP)], nullptr));
    }
    if (holdsInterrupt) {
      static_cast<void>(sigaction(SIGINT, &previous[indexOf(SIGINT)], nullptr));
    }
    sigprocmask(SIG_SETMASK, &outside, nullptr);
  }

  // For a read: the keys' and the window's signals blocked and noted.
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
        installed[i] =
            catchable[i] && sigaction(caught[i], &action, nullptr) == 0;
      }
    }
  }

  // Their actions between reads again, Ctrl-C's aside: Ctrl-Z stops at
  // once; then a signal that came since the last wait takes effect.
  void releaseAll() {
    const struct sigaction stop = actionOf(&stopAtOnce);
    for (std::size_t i = 0; i < caught.size(); ++i) {
      if (installed[i]) {
        const bool atOnce = caught[i] == SIGTSTP && stopsAtOnce;
        static_cast<void>(
            sigaction(caught[i], atOnce ? &stop : &previous[i], nullptr));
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
    letInHeld(SIGINT);
    return takeNotedInterrupt();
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
  // The caller has put the terminal back.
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
    letInHeld(SIGCONT);
    noted[indexOf(SIGCONT)] = 0;
  }

 private:
  static constexpr std::array<int, 4> caught = {SIGINT, SIGTSTP, SIGCONT,
                                                SIGWINCH};
  // The signals that end the program by default and have no other meaning
  // here: sent to it, or the faults of its own code.
  static constexpr std::array<int, 12> ending = {
      SIGHUP,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
      SIGUSR2, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT};

  static std::size_t indexOf(int signal) {
    return static_cast<std::size_t>(
        std::find(caught.begin(), caught.end(), signal) - caught.begin());
  }

  static void note(int signal) { noted[indexOf(signal)] = 1; }

  // A blocked signal that came meanwhile let in, so that its handler notes
  // it: sigprocmask delivers it before it returns.
  static void letInHeld(int signal) {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0 || sigismember(&pending, signal) != 1) {
      return;
    }
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigset_t before;
    sigprocmask(SIG_UNBLOCK, &only, &before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }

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

  // An action that acts at once; a write that it cuts into goes on after
  // it, as the program's output has no way to take up one cut short.
  static struct sigaction actionOf(void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    return action;
  }

  // Ends the program by `signal` with the terminal put back: by its action
  // from before, which is the default one or a sanitizer's report. A fault
  // of the program's own is met again as the handler returns, now with
  // that action, and with what it faulted on; a signal sent is sent again.
  static void endAtOnce(int signal, siginfo_t* info, void* /*context*/) {
    if (hooks.putBack != nullptr) {
      hooks.putBack();
    }
    const auto* const at = std::find(ending.begin(), ending.end(), signal);
    if (at == ending.end()) {
      return;  // not reached: installed for `ending` alone
    }
    const auto j = static_cast<std::size_t>(at - ending.begin());
    static_cast<void>(sigaction(signal, &endingPrevious[j], nullptr));
    const bool fault = signal != SIGABRT && info != nullptr &&
                       info->si_code > 0 &&
                       (signal == SIGSEGV || signal == SIGBUS ||
                        signal == SIGFPE || signal == SIGILL);
    if (fault) {
      return;
    }
    static_cast<void>(std::raise(signal));  // pending, until unblocked
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
  }

  // Ctrl-Z between reads: the terminal put back, the program stopped; once
  // it is continued, the terminal is taken again and Ctrl-Z caught again.
  static void stopAtOnce(int /*signal*/, siginfo_t* /*info*/,
                         void* /*context*/) {
    const int saved = errno;
    if (hooks.putBack != nullptr) {
      hooks.putBack();
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    static_cast<void>(sigaction(SIGTSTP, &byDefault, nullptr));
    static_cast<void>(std::raise(SIGTSTP));  // pending, until unblocked
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    sigprocmask(SIG_BLOCK, &only, nullptr);  // continued
    const struct sigaction again = actionOf(&stopAtOnce);
    static_cast<void>(sigaction(SIGTSTP, &again, nullptr));
    if (hooks.takeAgain != nullptr) {
      hooks.takeAgain();
    }
    errno = saved;
  }

  std::array<struct sigaction, caught.size()> previous{};
  std::array<bool, caught.size()> catchable{};  // not ignored at the start
  std::array<bool, caught.size()> installed{};
  std::array<bool, ending.size()> endingCaught{};
  sigset_t outside{};  // the mask from before the editor opened
  bool holdsInterrupt = false;
  bool stopsAtOnce = false;  // Ctrl-Z's handler between reads is installed
  // What the handlers may touch.
  // NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
  static inline std::array<volatile std::sig_atomic_t, caught.size()> noted{};
  static inline std::array<struct sigaction, ending.size()> endingPrevious{};
  static inline TerminalHooks hooks{};
  // NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)
};

}  // namespace terminal

#endif
