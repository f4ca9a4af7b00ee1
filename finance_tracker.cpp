// finance_tracker: a console program that keeps a list of money transactions
// in memory for one run, and adds, lists and totals them through a menu.

// The program's version. CMakeLists.txt reads it from this line for
// project(), so the build, the packages and --version all give this one.
constexpr const char* financeTrackerVersion = "1.5.0";

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "common/front_end.hpp"
#include "common/huge_pages.hpp"
#include "common/text.hpp"
#include "input/reads.hpp"
#include "input/sources.hpp"
#include "output/number_format.hpp"
#include "output/standard_output.hpp"

// ---- The record of one entry -----------------------------------------------

struct Transaction {
  std::string description;
  double amount;
  std::string date;
  std::string type;
};

// ---- The ledger ------------------------------------------------------------

class FinanceTracker {
 public:
  void addTransaction(const Transaction& transaction) {
    if (transactions.size() == transactions.capacity()) {
      grow();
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
  // Each growth moves every record into new memory, which the system hands
  // out a page at a time. Growing four-fold rather than two-fold moves and
  // touches between a third and two thirds less in all; room never used is
  // address space only, never touched, but for the rest of the huge page
  // that the last record is in. The new block is asked for huge pages
  // before the records move into it, so that none of it is touched in
  // small pages first. As with any growth, the old and the new block are
  // both held while the records move. Out of line, as it runs a few times
  // a run: inlined into addTransaction, it keeps the moves from being
  // inlined into it.
  [[gnu::noinline]] void grow() {
    std::vector<Transaction> grown;
    grown.reserve(std::max<std::size_t>(16, 4 * transactions.capacity()));
    adviseHugePages(grown.data(), grown.capacity() * sizeof(Transaction));
    for (Transaction& transaction : transactions) {
      grown.push_back(std::move(transaction));
    }
    transactions.swap(grown);
  }

  std::vector<Transaction> transactions;
};

// ---- The front end of this build -------------------------------------------

// The one place that chooses it: libedit where line editing is built and
// it can draw, the console on Windows, and elsewhere, at a terminal that
// no editor drives, the terminal's own line editing; none otherwise.
#if defined(FINANCE_TRACKER_LINE_EDITING)
#include "terminal/line_editor.hpp"
#include "terminal/plain_terminal.hpp"
#elif defined(_WIN32)
#include "terminal/windows_console.hpp"
#else
#include "terminal/plain_terminal.hpp"
#endif

namespace {

#if defined(FINANCE_TRACKER_LINE_EDITING)
// For --version's second line.
constexpr std::string_view frontEndName = "line editing: libedit\n";

// The line editor, where standard input and output are a terminal that it
// can drive; else, where standard input is a terminal, the plain session.
std::unique_ptr<FrontEnd> openFrontEnd() {
  std::unique_ptr<FrontEnd> editor = terminal::LineEditor::open();
  if (editor != nullptr) {
    return editor;
  }
  return terminal::PlainTerminal::open();
}
#elif defined(_WIN32)
constexpr std::string_view frontEndName = "line editing: Windows console\n";

// The console, where standard input or output is one.
std::unique_ptr<FrontEnd> openFrontEnd() {
  return terminal::WindowsConsole::open();
}
#else
constexpr std::string_view frontEndName = "line editing: none\n";

// The plain session, where standard input is a terminal.
std::unique_ptr<FrontEnd> openFrontEnd() {
  return terminal::PlainTerminal::open();
}
#endif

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
        input.listed();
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
  const CommandLine commandLine = readCommandLine(argc, argv);
  if (commandLine.request == Request::unknown) {
    printError("unrecognized argument '" + std::string(commandLine.unknown) +
               "'\nTry 'finance_tracker --help' for more information.");
    return usageError;
  }

  StandardOutput standardOutput;
  OutputBuffer& output = standardOutput.blocks();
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

  const int writeFailure = standardOutput.finish();
  if (readFailure != 0) {
    printError("cannot read standard input", readFailure);
  }
  if (outOfMemory) {
    printError("out of memory");
  }
  if (writeFailure != 0) {
    printError("cannot write standard output", writeFailure);
  }
  const bool failed = readFailure != 0 || outOfMemory || writeFailure != 0;
  return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}
