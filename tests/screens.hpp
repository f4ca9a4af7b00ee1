// The program's texts, as the tests expect them on the screen.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace screens {

inline const std::string menu =
    "\nFinance Tracker Menu:\n"
    "1. Add Transaction\n"
    "2. Display All Transactions\n"
    "3. Display Total Balance\n"
    "4. Exit\n"
    "Enter your choice: ";
inline const std::string askChoice = "Enter your choice: ";
inline const std::string askDescription = "Enter description: ";
inline const std::string askAmount = "Enter amount: ";
inline const std::string askDate = "Enter date (YYYY-MM-DD): ";
inline const std::string askType = "Enter type (Income/Expense): ";
// The whole entry dialogue, when every answer is read at the first try.
inline const std::string entry = askDescription + askAmount + askDate + askType;
inline const std::string invalidChoice = "Invalid choice. Try again.\n";
inline const std::string invalidAmount = "Invalid amount. Try again.\n";
inline const std::string exiting = "Exiting...\n";
// At a terminal, after Ctrl-C on an empty choice line with entries stored.
inline const std::string pressAgain =
    "(Press Ctrl-C again to exit; the transactions are not saved.)\n";
// At a terminal, after Ctrl-D on an empty line with entries stored.
inline const std::string pressCtrlDAgain =
    "(Press Ctrl-D again to exit; the transactions are not saved.)\n";

// At a terminal, after a line holding a control character that the
// terminal's own line editing passed on.
inline const std::string controlNotice =
    "(The line held a control character and was not stored; type it "
    "again.)\n";

// What --help writes, in three pieces: the usage line, the options and the
// last line differ on Windows, which names /? and -? and the manual that
// the .zip holds.
inline const std::string usageMiddle =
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
    "Options:\n";
inline const std::string usageEnd =
    "      --version  show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  the session ended, by Exit or at the end of the input\n"
    "  1  standard input could not be read, standard output could not be\n"
    "     written, or memory ran out\n"
    "  2  the command line was not understood\n"
    "\n";
inline const std::string usage =
    "Usage: finance_tracker [-h | --help | --version]\n" + usageMiddle +
    "  -h, --help     show this help and exit\n" + usageEnd +
    "More in the README and in the manual page finance_tracker(1).\n";
inline const std::string windowsUsage =
    "Usage: finance_tracker [/? | -h | --help | --version]\n" + usageMiddle +
    "  -h, --help     show this help and exit (so do /? and -?)\n" + usageEnd +
    "More in the README and in the manual, finance_tracker.html, beside the\n"
    "program.\n";

// What a command line that the program does not understand gets, on
// standard error.
inline std::string unrecognized(std::string_view argument) {
  return "finance_tracker: unrecognized argument '" + std::string(argument) +
         "'\nTry 'finance_tracker --help' for more information.\n";
}

inline std::string listed(std::string_view description, std::string_view amount,
                          std::string_view date, std::string_view type) {
  std::string line = "Description: ";
  line.append(description).append(", Amount: ").append(amount);
  line.append(", Date: ").append(date).append(", Type: ").append(type);
  return line + "\n";
}

// At a terminal, the rows that one entry leaves on the screen, each answer
// typed after its prompt, the menu after it included.
inline std::string added(std::string_view description, std::string_view amount,
                         std::string_view date, std::string_view type) {
  std::string rows = "1\n" + askDescription;
  rows.append(description).append("\n").append(askAmount).append(amount);
  rows.append("\n").append(askDate).append(date).append("\n");
  rows.append(askType).append(type).append("\n");
  return rows + menu;
}

// At a terminal, the rows of 2 typed at the menu, with its listing, and of
// 4 after it.
inline std::string listedAndExit(std::string_view listing) {
  return "2\n" + std::string(listing) + menu + "4\n" + exiting;
}

// An amount as the program writes it: as printf's %g does.
inline std::string formatted(double amount) {
  std::string text(32, '\0');
  text.resize(static_cast<std::size_t>(
      std::snprintf(text.data(), text.size(), "%g", amount)));
  return text;
}

inline std::string total(std::string_view amount) {
  return "Total Balance: " + std::string(amount) + "\n";
}

// Typed lines, each ended by a line end.
inline std::string lines(std::initializer_list<std::string_view> typed) {
  std::string text;
  for (const std::string_view line : typed) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace screens
