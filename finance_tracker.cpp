// finance_tracker: a console program that keeps a list of money transactions
// in memory for one run, and adds, lists and totals them through a menu.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

// ---- Records and ledger ---------------------------------------------------

struct Transaction {
  std::string description;
  double amount;
  std::string date;
  std::string type;
};

class FinanceTracker {
 public:
  void addTransaction(const Transaction& transaction) {
    transactions.push_back(transaction);
  }

  void displayTransactions() const {
    for (const Transaction& transaction : transactions) {
      std::cout << "Description: " << transaction.description
                << ", Amount: " << transaction.amount
                << ", Date: " << transaction.date
                << ", Type: " << transaction.type << '\n';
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

// ---- Console input and output ---------------------------------------------

namespace {

// Output that cannot be written ends the run as a failure. Standard input is
// tied to standard output, so every read first flushes what was written; the
// reads below check the result right after, while errno still tells why.
void checkOutput() {
  if (std::cout) {
    return;
  }
  const int error = errno;
  std::cerr.tie(nullptr);
  std::cerr << "finance_tracker: cannot write standard output: "
            << (error != 0 ? std::strerror(error) : "unknown error") << '\n';
  std::exit(EXIT_FAILURE);
}

// True when nothing but blanks and line ends is left: the session is over.
bool inputEnded() {
  std::cin >> std::ws;
  const bool ended = std::cin.peek() == std::char_traits<char>::eof();
  checkOutput();
  return ended;
}

void dropRestOfLine() {
  std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

// The choice, the amount and the date are each followed by their line end,
// which the next line read must not take for an empty line: exactly one
// character is skipped, so text typed after them on the same line is kept.
void skipOneCharacter() { std::cin.get(); }

// False when nothing at all is left to read. A last line without a line end
// still counts as a line.
bool readLine(std::string& line) {
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  checkOutput();
  return read;
}

// Asks until a number is read; false when the input ends first. A number
// followed by other text is taken, and the text stays for the date.
bool readAmount(double& amount) {
  while (!inputEnded()) {
    if (std::cin >> amount) {
      return true;
    }
    std::cout << "Invalid amount. Try again.\n";
    std::cin.clear();
    dropRestOfLine();
    std::cout << "Enter amount: ";
  }
  return false;
}

// ---- The menu ---------------------------------------------------------------

constexpr int addChoice = 1;
constexpr int displayChoice = 2;
constexpr int totalChoice = 3;
constexpr int exitChoice = 4;

void writeMenu() {
  std::cout << "\nFinance Tracker Menu:\n"
            << "1. Add Transaction\n"
            << "2. Display All Transactions\n"
            << "3. Display Total Balance\n"
            << "4. Exit\n"
            << "Enter your choice: ";
}

// The entry dialogue; false when the input ends before the entry is whole.
bool readTransaction(Transaction& transaction) {
  std::cout << "Enter description: ";
  skipOneCharacter();
  if (!readLine(transaction.description)) {
    return false;
  }
  std::cout << "Enter amount: ";
  if (!readAmount(transaction.amount)) {
    return false;
  }
  std::cout << "Enter date (YYYY-MM-DD): ";
  skipOneCharacter();
  if (!readLine(transaction.date)) {
    return false;
  }
  std::cout << "Enter type (Income/Expense): ";
  return readLine(transaction.type);
}

}  // namespace

// Choices are read by token, so several typed on one line run one after
// another. The end of input ends the session as Exit does.
int main() {
  FinanceTracker tracker;
  int choice = 0;
  do {
    writeMenu();
    if (inputEnded()) {
      break;
    }
    // A failed read leaves 0 or the int limit in choice: never a menu entry.
    std::cin >> choice;
    switch (choice) {
      case addChoice: {
        Transaction transaction;
        if (!readTransaction(transaction)) {
          choice = exitChoice;
          break;
        }
        tracker.addTransaction(transaction);
        break;
      }
      case displayChoice:
        tracker.displayTransactions();
        break;
      case totalChoice:
        std::cout << "Total Balance: " << tracker.getTotalBalance() << '\n';
        break;
      case exitChoice:
        break;
      default:
        std::cout << "Invalid choice. Try again.\n";
        if (std::cin.fail()) {
          // Not a number, or too large: drop the rest of its line so that
          // the next menu reads what comes after it.
          std::cin.clear();
          dropRestOfLine();
        }
        break;
    }
  } while (choice != exitChoice);
  std::cout << "Exiting...\n" << std::flush;
  checkOutput();
  return EXIT_SUCCESS;
}
