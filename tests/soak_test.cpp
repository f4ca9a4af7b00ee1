// Random keys at a terminal: text with letters of two to four bytes in
// UTF-8, every key the editor binds, keys with modifiers and function keys
// as xterm, rxvt and the Linux console send them, escape sequences that no
// key sends, pastes of several lines, new window sizes, Ctrl-C, and Ctrl-Z
// with fg. Whatever is typed, the program must not trip a sanitizer, crash
// or hang; it ends as the keys say, with the terminal's modes as they were;
// and no text that it stores holds a piece of a key's code. Texts are typed
// from letters that no key's code holds, so an ASCII letter, a digit, '[',
// ';' or '~' in a listed text came from a key.
//
// CI (CI=true) types the keys of a fixed seed, elsewhere a new seed each
// run; SOAK_SEED=N types the same keys again.
#include <termios.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "random.hpp"
#include "screens.hpp"
#include "terminal.hpp"
#include "terminal_session.hpp"

namespace {

using namespace screens;
using namespace std::chrono_literals;
using terminal::Terminal;

constexpr int shards = 8;  // run side by side as separate tests
// Each shard types sessions until it has typed this many keys.
constexpr std::size_t keysPerShard = 400;
constexpr std::uint64_t ciSeed = 20261224;

std::uint64_t baseSeed() {
  static const std::uint64_t seed = chance::seedFrom("SOAK_SEED", ciSeed);
  return seed;
}

using chance::Random;

// What texts are typed from: no key's code holds any of these. The first
// are not blanks.
const std::vector<std::string> letters = {"é", "ß",  "ü", "ñ", "ø", "Ω",
                                          "ж", "中", "😀", "!", "?", "(",
                                          ")", "'",  "&", "%", " "};
const std::vector<std::string> solidLetters(letters.begin(), letters.end() - 1);

// The columns a letter takes: 中 and the emoji two.
int widthOf(std::string_view letter) {
  return letter == "中" || letter == "😀" ? 2 : 1;
}

// Typed and rubbed out again to learn that the program has read every key
// before it; and what a choice line holds when Ctrl-C takes it back.
// Neither is a letter of the texts.
const std::string marker = "¤";
const std::string takenBackLine = "§";

const std::string menuEnd = "4. Exit\n" + askChoice;
const std::string warning = "(Press Ctrl-C again to exit";
const std::string endWarning = "(Press Ctrl-D again to exit";

// A text split into its UTF-8 characters.
std::vector<std::string> charactersOf(std::string_view text) {
  std::vector<std::string> characters;
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text.front());
    std::size_t length = lead < 0xc0   ? 1
                         : lead < 0xe0 ? 2
                         : lead < 0xf0 ? 3
                                       : 4;
    length = std::min(length, text.size());
    characters.emplace_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return characters;
}

// A key's code as a report shows it: ESC as \e, other controls as ^X.
std::string shown(std::string_view code) {
  std::string text;
  for (const char c : code) {
    if (c == '\033') {
      text += "\\e";
    } else if (c == '\x7f') {
      text += "^?";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      text += '^';
      text += static_cast<char>(c + '@');
    } else {
      text += c;
    }
  }
  return text;
}

// What a key does that the keys around it must allow for.
enum class Effect {
  letter,       // types `columns` columns of text
  other,        // edits or moves, or brings back a line of the history
  kill,         // cuts text into the kill buffer
  yank,         // types the kill buffer
  complete,     // Tab: completes, lists, or types what an entry had
  clearScreen,  // Ctrl-L: the rows above the line are gone
};

struct Key {
  std::string name;
  std::string code;
  Effect effect = Effect::other;
  int columns = 0;
};

Key letterKey(const std::string& letter) {
  return {letter, letter, Effect::letter, widthOf(letter)};
}

Key ctrl(char letter, Effect effect = Effect::other) {
  return {std::string("Ctrl-") + letter,
          std::string(1, static_cast<char>(letter - 'A' + 1)), effect};
}

const Key backspace = {"Backspace", "\x7f"};
const Key left = {"Left", "\033[D"};

// Keys that the editor binds, as a terminal sends them without modifiers.
// Not here: Enter, Ctrl-C, Ctrl-D, Ctrl-Z, and the keys of the groups below.
const std::vector<Key> editingKeys = {
    left,
    {"Left", "\033OD"},
    {"Right", "\033[C"},
    {"Right", "\033OC"},
    {"Up", "\033[A"},
    {"Up", "\033OA"},
    {"Down", "\033[B"},
    {"Down", "\033OB"},
    {"Home", "\033[H"},
    {"Home", "\033OH"},
    {"Home", "\033[1~"},
    {"Home", "\033[7~"},
    {"End", "\033[F"},
    {"End", "\033OF"},
    {"End", "\033[4~"},
    {"End", "\033[8~"},
    {"Delete", "\033[3~"},
    backspace,
    ctrl('H'),
    {"Tab", "\t", Effect::complete},
    ctrl('A'),
    ctrl('B'),
    ctrl('E'),
    ctrl('F'),
    ctrl('G'),
    ctrl('K', Effect::kill),
    ctrl('L', Effect::clearScreen),
    ctrl('N'),
    ctrl('O'),
    ctrl('P'),
    ctrl('T'),
    ctrl('U', Effect::kill),
    ctrl('W', Effect::kill),
    ctrl('Y', Effect::yank),
    {"Alt-B", "\033b"},
    {"Alt-F", "\033f"},
    {"Alt-D", "\033d", Effect::kill},
    {"Alt-Backspace", "\033\x7f", Effect::kill},
};

// Keys that end a Ctrl-R search and then act on the line.
const std::vector<Key> searchEnds = {
    ctrl('A'), ctrl('E'),           ctrl('B'),          ctrl('F'),
    left,      {"Right", "\033[C"}, {"Home", "\033[H"}, {"End", "\033[F"}};

struct Named {
  const char* name;
  const char* code;
};

const std::vector<Named> cursorFinals = {{"Up", "A"},    {"Down", "B"},
                                         {"Right", "C"}, {"Left", "D"},
                                         {"End", "F"},   {"Home", "H"}};
const std::vector<Named> tildeKeys = {
    {"Insert", "2"}, {"Delete", "3"}, {"PageUp", "5"}, {"PageDown", "6"},
    {"F5", "15"},    {"F6", "17"},    {"F7", "18"},    {"F8", "19"},
    {"F9", "20"},    {"F10", "21"},   {"F11", "23"},   {"F12", "24"}};
const std::vector<Named> pfKeys = {
    {"F1", "P"}, {"F2", "Q"}, {"F3", "R"}, {"F4", "S"}};

// xterm's modifier parameter: 1, plus 1 for Shift, 2 for Alt, 4 for Ctrl.
std::string modifiers(int parameter) {
  const int bits = parameter - 1;
  std::string name;
  name += (bits & 4) != 0 ? "Ctrl-" : "";
  name += (bits & 2) != 0 ? "Alt-" : "";
  name += (bits & 1) != 0 ? "Shift-" : "";
  return name;
}

// A key with modifiers, as xterm, rxvt or the Linux console sends it.
Key modifiedKey(Random& random) {
  const int modifier = random.between(2, 8);
  const std::string with = std::to_string(modifier);
  switch (random.below(7)) {
    case 0: {
      const Named& key = random.pick(cursorFinals);
      return {modifiers(modifier) + key.name,
              std::string("\033[1;") + with + key.code};
    }
    case 1: {
      const Named& key = random.pick(tildeKeys);
      return {modifiers(modifier) + key.name,
              std::string("\033[") + key.code + ";" + with + "~"};
    }
    case 2: {
      const Named& key = random.pick(pfKeys);
      return {modifiers(modifier) + key.name,
              std::string("\033[1;") + with + key.code};
    }
    case 3: {  // rxvt: Ctrl- and Shift-arrows
      const std::size_t arrow = random.below(4);
      const bool control = random.percent(50);
      return {std::string(control ? "Ctrl-" : "Shift-") +
                  cursorFinals[arrow].name + " (rxvt)",
              std::string(control ? "\033O" : "\033[") +
                  static_cast<char>('a' + arrow)};
    }
    case 4: {  // rxvt: Ctrl and Ctrl-Shift on the keys that end in ~
      const Named& key = random.pick(tildeKeys);
      const bool shift = random.percent(30);
      return {
          std::string(shift ? "Ctrl-Shift-" : "Ctrl-") + key.name + " (rxvt)",
          std::string("\033[") + key.code + (shift ? "@" : "^")};
    }
    case 5: {  // rxvt: Alt-arrows, ESC before the arrow
      const Named& key = cursorFinals[random.below(4)];
      return {std::string("Alt-") + key.name + " (rxvt)",
              std::string("\033\033[") + key.code};
    }
    default: {  // the Linux console's F1 to F5
      const int number = random.between(1, 5);
      return {"F" + std::to_string(number) + " (Linux console)",
              std::string("\033[[") + static_cast<char>('A' + number - 1)};
    }
  }
}

// PageUp, PageDown, Insert and F1 to F12, without modifiers.
Key functionKey(Random& random) {
  if (random.percent(25)) {
    const Named& key = random.pick(pfKeys);
    return {key.name, std::string("\033O") + key.code};
  }
  const Named& key = random.pick(tildeKeys);
  return {key.name, std::string("\033[") + key.code + "~"};
}

// A well-formed CSI or SS3 sequence with random parameters and final. Left
// out are those that announce more than themselves: the X10 mouse report
// (CSI M and three bytes), paste brackets (CSI 200 ~, CSI 201 ~), keys given
// by their code point (CSI ... u, CSI 27 ; ... ~), the Linux console's
// prefix CSI [, and the number pad's SS3 keys, which type on purpose.
Key unknownSequence(Random& random) {
  const auto finalFrom = [&random](std::string_view excluded) {
    char final = 0;
    do {
      final = static_cast<char>('@' + random.below(63));
    } while (excluded.find(final) != std::string_view::npos);
    return final;
  };
  std::string code;
  if (random.percent(75)) {
    std::string parameters;
    if (random.percent(15)) {
      parameters += random.pick("<=>?");
    }
    const std::size_t count = random.below(4);
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) {
        parameters += ';';
      }
      for (std::size_t n = random.below(4); n > 0; --n) {
        parameters += random.pick("0123456789");
      }
    }
    std::string excluded = "[{u";
    if (parameters.empty()) {
      excluded += 'M';
    }
    const std::string first = parameters.substr(0, parameters.find(';'));
    if (first == "27" || first == "200" || first == "201") {
      excluded += '~';
    }
    code = "\033[" + parameters + finalFrom(excluded);
  } else {
    code = "\033O";
    if (random.percent(30)) {
      code += random.pick("123456789");
    }
    code += finalFrom("[{jklmnopqrstuvwxyMXI");
  }
  return {shown(code), code};
}

// The number pad in its application mode: the keys that type.
const std::vector<std::pair<char, std::string>> numberPad = {
    {'0', "\033Op"}, {'1', "\033Oq"}, {'2', "\033Or"}, {'3', "\033Os"},
    {'4', "\033Ot"}, {'5', "\033Ou"}, {'6', "\033Ov"}, {'7', "\033Ow"},
    {'8', "\033Ox"}, {'9', "\033Oy"}, {'-', "\033Om"}, {'.', "\033On"}};

// The choice, or a field of the entry: what a line is read for.
enum class Field { choice, description, amount, date, type };

constexpr std::size_t fieldCount = 5;

std::size_t indexOf(Field field) { return static_cast<std::size_t>(field); }

const char* nameOf(Field field) {
  switch (field) {
    case Field::choice:
      return "choice";
    case Field::description:
      return "description";
    case Field::amount:
      return "amount";
    case Field::date:
      return "date";
    case Field::type:
      return "type";
  }
  return "";
}

// The entry's texts, in the order that the listing shows them.
const std::array<Field, 3> textFields = {Field::description, Field::date,
                                         Field::type};

std::size_t textIndex(Field field) {
  return field == Field::description ? 0 : field == Field::date ? 1 : 2;
}

// A line being typed.
struct Line {
  explicit Line(Field at, bool backToSamePrompt = false)
      : field(at), samePromptNext(backToSamePrompt) {}

  Field field;
  // Whether the line leads back to the prompt it was typed at; then the
  // next prompt is told from this one by its row, which Ctrl-L would move.
  bool samePromptNext;
  // The most columns the line can hold, a key's code counted where the
  // program would type it as text.
  int bound = 0;
  std::vector<Key> keys;
};

// No line grows longer than this, so that a listing fits a window's row.
constexpr int longestLine = 150;

// What the editor can bring back into a line, as the most columns each
// may hold: every line typed for a field, and the kill buffer.
struct Recall {
  std::array<int, fieldCount> history{};
  int killed = 0;
};

// The line's bound once `keys` are typed on it; and the kill buffer's.
void account(Line& line, const std::vector<Key>& keys, Recall& recall) {
  const int history = recall.history[indexOf(line.field)];
  for (const Key& key : keys) {
    if (key.effect == Effect::letter) {
      line.bound += key.columns;
      continue;
    }
    // Any other key may bring back a line of the field's history.
    line.bound =
        std::max(line.bound, history) + static_cast<int>(key.code.size());
    if (key.effect == Effect::kill) {
      recall.killed = std::max(recall.killed, line.bound);
    } else if (key.effect == Effect::yank) {
      line.bound += recall.killed;
    } else if (key.effect == Effect::complete) {
      line.bound += std::max(history, 7);  // "Expense"
    }
  }
}

std::vector<Key> lettersOf(Random& random, int least, int most) {
  std::vector<Key> keys;
  for (int n = random.between(least, most); n > 0; --n) {
    keys.push_back(letterKey(random.pick(letters)));
  }
  return keys;
}

std::vector<Key> joined(std::vector<Key> front, const std::vector<Key>& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

// A key that the editor binds; Tab at the date types today's date, and
// Ctrl-L would hide whether the prompt came again.
Key editingKey(Random& random, const Line& line) {
  for (;;) {
    const Key& key = random.pick(editingKeys);
    if ((key.effect != Effect::complete || line.field != Field::date) &&
        (key.effect != Effect::clearScreen || !line.samePromptNext)) {
      return key;
    }
  }
}

// Ctrl-R: a search of the field's history, ended by a key that moves.
std::vector<Key> search(Random& random) {
  std::vector<Key> keys = joined({ctrl('R')}, lettersOf(random, 0, 3));
  if (random.percent(20)) {
    keys.push_back(backspace);
  }
  if (random.percent(20)) {
    keys.push_back(ctrl('R'));
  }
  keys.push_back(random.pick(searchEnds));
  return keys;
}

// Ctrl-V: the next key typed as it is.
std::vector<Key> quoted(Random& random) {
  if (random.percent(30)) {
    return {ctrl('V'), {"Tab", "\t", Effect::letter, 8}};
  }
  return {ctrl('V'), letterKey(random.pick(letters))};
}

// Ctrl-D on a line that is not empty.
std::vector<Key> deleting(Random& random) {
  std::vector<Key> keys = lettersOf(random, 1, 1);
  if (random.percent(50)) {
    keys.push_back(left);
  }
  keys.push_back(ctrl('D'));
  return keys;
}

// The output stopped and started again.
std::vector<Key> stopped(Random& random) {
  return joined(joined({ctrl('S')}, lettersOf(random, 0, 2)),
                joined({ctrl('Q')}, lettersOf(random, 1, 1)));
}

// A few keys that go together on the line: none leaves the editor waiting
// for more.
std::vector<Key> keyGroup(Random& random, const Line& line) {
  const std::size_t roll = random.below(100);
  if (roll < 30) {
    return lettersOf(random, 1, 4);
  }
  if (roll < 58) {
    return {editingKey(random, line)};
  }
  if (roll < 68) {
    return {modifiedKey(random)};
  }
  if (roll < 74) {
    return {functionKey(random)};
  }
  if (roll < 82) {
    return {unknownSequence(random)};
  }
  if (roll < 86) {
    return search(random);
  }
  if (roll < 89) {
    return quoted(random);
  }
  if (roll < 92) {
    return deleting(random);
  }
  if (roll < 95) {
    return stopped(random);
  }
  if (roll < 97) {
    return {ctrl('X'), ctrl('X')};  // the mark and the cursor swapped
  }
  return lettersOf(random, 1, 1);
}

std::string amountText(Random& random) {
  std::string text = random.percent(30) ? "-" : "";
  text += static_cast<char>('1' + random.below(9));
  for (int n = random.between(0, 2); n > 0; --n) {
    text += random.pick("0123456789");
  }
  if (random.percent(30)) {
    text += '.';
    for (int n = random.between(1, 2); n > 0; --n) {
      text += random.pick("0123456789");
    }
  }
  return text;
}

// The amount's keys: each character on the main keys or the number pad.
std::vector<Key> amountKeys(Random& random, const std::string& text) {
  std::vector<Key> keys;
  for (const char c : text) {
    const auto pad =
        std::find_if(numberPad.begin(), numberPad.end(),
                     [c](const auto& key) { return key.first == c; });
    if (pad != numberPad.end() && random.percent(30)) {
      keys.push_back({std::string("number pad ") + c, pad->second});
    } else {
      keys.push_back({std::string(1, c), std::string(1, c), Effect::letter, 1});
    }
  }
  return keys;
}

// Letters with no blank at either end, where the screen would not show it.
std::string pastedText(Random& random) {
  std::string text = random.pick(solidLetters);
  for (int n = random.between(0, 4); n > 0; --n) {
    text += random.pick(letters);
  }
  return text + random.pick(solidLetters);
}

// An entry as it is stored: its amount as the listing shows it; its texts
// when pasted, else the keys that typed them; the columns they may take.
struct Stored {
  std::string amount;
  std::vector<Key> amountKeys;
  bool pasted = false;
  std::array<std::string, 3> texts;
  std::array<std::vector<Key>, 3> keys;
  std::array<int, 3> bounds{};
};

const std::string menuTitle = "Finance Tracker Menu:";
const std::array<std::string, 4> labels = {
    "Description: ", ", Amount: ", ", Date: ", ", Type: "};

// The description, amount, date and type of a listing line; none when the
// row is not one.
std::optional<std::array<std::string, 4>> listedValues(std::string row) {
  // The screen drops the blanks at a row's end, and with them the one of
  // the type's label when the type is empty.
  row += ' ';
  std::array<std::string, 4> values;
  std::size_t at = 0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::size_t next =
        i + 1 < labels.size() ? row.find(labels[i + 1], at) : row.size();
    if (row.compare(at, labels[i].size(), labels[i]) != 0 ||
        next == std::string::npos) {
      return std::nullopt;
    }
    at += labels[i].size();
    values[i] = row.substr(at, next - at);
    at = next;
  }
  values[3].erase(values[3].find_last_not_of(' ') + 1);
  return values;
}

std::string describeKeys(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& key : keys) {
    text += key.effect == Effect::letter && key.code != "\t"
                ? key.name
                : "{" + key.name + "}";
  }
  return text;
}

// The keys whose codes end in a piece of the junk: the editor takes a key
// it does not know up to where it stops making sense, and types the rest.
// Those whose longest such piece is longer come first.
std::string suspects(const std::vector<Key>& keys, const std::string& junk) {
  std::vector<std::pair<std::size_t, std::string>> found;
  for (const Key& key : keys) {
    if (key.effect == Effect::letter) {
      continue;
    }
    const std::string_view code(key.code);
    const std::size_t start = code.find_last_of('\033') + 1;
    std::size_t longest = 0;
    for (std::size_t at = start; at < code.size() && longest == 0; ++at) {
      if (junk.find(code.substr(at)) != std::string::npos) {
        longest = code.size() - at;
      }
    }
    const std::string text = "{" + key.name + "} " + shown(key.code);
    const auto same = [&text](const auto& suspect) {
      return suspect.second == text;
    };
    if (longest > 0 && std::none_of(found.begin(), found.end(), same)) {
      found.emplace_back(longest, text);
    }
  }
  std::stable_sort(
      found.begin(), found.end(),
      [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string text = "\n  keys whose codes end in a piece of it:";
  for (const auto& suspect : found) {
    text += "\n    " + suspect.second;
  }
  return found.empty() ? text + " none" : text;
}

// What is wrong with an entry's line in the listing; empty when nothing.
std::string wrongInListing(const Stored& entry, const std::string& which,
                           const std::string& row) {
  const std::optional<std::array<std::string, 4>> values = listedValues(row);
  if (!values) {
    return which + " has no listing line: " + row;
  }
  if ((*values)[1] != entry.amount) {
    return which + " lists the amount " + (*values)[1] + ", not " +
           entry.amount + ":\n  listed: " + row +
           "\n  typed at the amount: " + describeKeys(entry.amountKeys);
  }
  for (std::size_t text = 0; text < textFields.size(); ++text) {
    const std::string& listed = (*values)[text == 0 ? 0 : text + 1];
    const std::string field = nameOf(textFields[text]);
    std::ostringstream wrong;
    if (entry.pasted) {
      if (listed != entry.texts[text]) {
        wrong << which << ", pasted, lists its " << field << " as \"" << listed
              << "\", not \"" << entry.texts[text] << "\": " << row;
        return wrong.str();
      }
      continue;
    }
    std::string junk;
    for (const std::string& character : charactersOf(listed)) {
      if (std::find(letters.begin(), letters.end(), character) ==
          letters.end()) {
        junk += character;
      }
    }
    if (!junk.empty()) {
      wrong << which << " holds in its " << field << " \"" << junk
            << "\", which no letter typed makes:\n  listed: " << row
            << "\n  typed at the " << field << ": "
            << describeKeys(entry.keys[text])
            << suspects(entry.keys[text], junk);
      return wrong.str();
    }
  }
  return "";
}

// The last rows up to `end`, for a report.
std::string rowsUpTo(const std::vector<std::string>& rows, std::size_t end) {
  std::string text;
  for (std::size_t i = end > 12 ? end - 12 : 0; i < end && i < rows.size();
       ++i) {
    text += "  |" + rows[i] + "\n";
  }
  return text;
}

// The sanitizers write their reports into a folder of their own rather than
// on the screen. GCC's UndefinedBehaviorSanitizer, a library of its own,
// writes on standard error whatever it is told; it ends the program there,
// and the screen shows the report.
class ReportFolder {
 public:
  ReportFolder() {
    char name[] = "/tmp/finance_tracker_soak_XXXXXX";
    if (mkdtemp(name) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    folder = name;
  }
  ~ReportFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  ReportFolder(const ReportFolder&) = delete;
  ReportFolder& operator=(const ReportFolder&) = delete;
  ReportFolder(ReportFolder&&) = delete;
  ReportFolder& operator=(ReportFolder&&) = delete;

  const std::string& path() const { return folder; }

  // Every report written there, whole; empty when there is none.
  std::string reports() const {
    std::string text;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
      std::ifstream in(file.path(), std::ios::binary);
      text += file.path().filename().string() + ":\n";
      text.append(std::istreambuf_iterator<char>(in),
                  std::istreambuf_iterator<char>());
    }
    return text;
  }

 private:
  std::string folder;
};

terminal::Setup setupFor(const ReportFolder& reports) {
  terminal::Setup setup;
  setup.environment["PATH"] = "/usr/bin:/bin";
  setup.environment["TERM"] = terminal::editingTerminal;
  setup.environment["LC_ALL"] = "C.UTF-8";
  const std::string logPath = "log_path=" + reports.path() + "/report";
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* given = std::getenv(name);
    std::string options = given != nullptr ? std::string(given) + ":" : "";
    options += logPath;
    if (std::string_view(name) != "LSAN_OPTIONS") {
      options += ":halt_on_error=1";
    }
    setup.environment[name] = options;
  }
  return setup;
}

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One run of the program at a terminal: random keys typed at its prompts,
// every listing checked, and its end.
class Session {
 public:
  Session(std::uint64_t seed, const ReportFolder& folder)
      : random(seed), reports(folder), screen(setupFor(folder)) {}

  void run() {
    awaitPrompt(menuEnd, -1);
    for (int actions = random.between(1, 6); actions > 0; --actions) {
      act();
    }
    end();
  }

  std::size_t keysTyped() const { return keyCount; }
  std::size_t entriesStored() const { return stored.size(); }
  std::size_t listingsChecked() const { return listings; }

 private:
  // At the menu.
  void act() {
    const std::size_t roll = random.below(100);
    const bool mayWarn = !stored.empty() && !warned;
    warned = false;
    if (roll < 12) {
      addPasted();
    } else if (roll < 20) {
      refusedChoice();
    } else if (roll < 28) {
      list();
    } else if (roll < 38) {
      takeBackChoice();
    } else if (mayWarn && roll < 44) {
      warnOnce();
    } else {
      addTyped();
    }
  }

  // An entry typed field by field, unless Ctrl-C takes it back.
  void addTyped() {
    typeChoice("1", false);
    awaitPrompt(askDescription, -1);
    Stored entry;
    const std::array<std::pair<Field, std::string>, 4> fields = {
        {{Field::description, askAmount},
         {Field::amount, askDate},
         {Field::date, askType},
         {Field::type, menuEnd}}};
    for (const auto& [field, next] : fields) {
      Line line{field};
      if (!noise(line, true)) {
        remember(line);
        awaitPrompt(menuEnd, -1);
        return;
      }
      if (field == Field::amount) {
        clear(line);
        const std::string amount = amountText(random);
        entry.amountKeys = amountKeys(random, amount);
        typeKeys(line, entry.amountKeys);
        entry.amount = formatted(std::strtod(amount.c_str(), nullptr));
      } else {
        entry.keys[textIndex(field)] = line.keys;
        entry.bounds[textIndex(field)] = line.bound;
      }
      endLine(line);
      remember(line);
      awaitPrompt(next, -1);
    }
    stored.push_back(entry);
  }

  // Whole entries in one write, as a paste gives them.
  void addPasted() {
    const int row = promptRow;
    std::string paste;
    const int count = random.between(1, 3);
    for (int i = 0; i < count; ++i) {
      Stored entry;
      entry.pasted = true;
      for (std::size_t text = 0; text < textFields.size(); ++text) {
        entry.texts[text] = pastedText(random);
        entry.bounds[text] = static_cast<int>(entry.texts[text].size());
        int& history = recall.history[indexOf(textFields[text])];
        history = std::max(history, entry.bounds[text]);
      }
      const std::string amount = amountText(random);
      entry.amount = formatted(std::strtod(amount.c_str(), nullptr));
      paste +=
          lines({"1", entry.texts[0], amount, entry.texts[1], entry.texts[2]});
      stored.push_back(entry);
    }
    keyCount += charactersOf(paste).size();
    std::string shownPaste = paste;
    for (std::size_t at = 0;
         (at = shownPaste.find('\n', at)) != std::string::npos;) {
      shownPaste.replace(at, 1, "{Enter}");
    }
    type(paste,
         "a paste of " + std::to_string(count) + " entries: " + shownPaste);
    // The menu after every entry, below the row of the paste.
    const auto menus = [this, row] {
      const std::vector<std::string> rows = screen.transcript();
      int menusBelow = 0;
      for (auto i = static_cast<std::size_t>(row) + 1; i < rows.size(); ++i) {
        menusBelow += rows[i] == menuTitle ? 1 : 0;
      }
      return menusBelow;
    };
    check(screen.waitFor("the menu after each pasted entry",
                         [&] { return menus() >= count; }),
          "after the paste");
    awaitPrompt(menuEnd, -1);
  }

  // A choice that is not a number: the menu again.
  void refusedChoice() {
    std::string token;
    for (int n = random.between(1, 3); n > 0; --n) {
      token += random.pick(solidLetters);
    }
    typeChoice(token, true);
    awaitPrompt(invalidChoice + menu, promptRow);
  }

  void list() {
    Line line{Field::choice, true};
    noise(line, false);
    clear(line);
    typeKeys(line, {letterKey("2")});
    widen();
    endLine(line);
    awaitPrompt(menuEnd, promptRow);
    checkListing();
    ++listings;
  }

  // Ctrl-C on a choice line with text: the line is taken back, and the
  // prompt comes again.
  void takeBackChoice() {
    Line line{Field::choice};
    noise(line, false);
    clear(line);
    typeKeys(line, {letterKey(takenBackLine)});
    interrupt("on a choice line with text");
    awaitPrompt(askChoice, -1);
  }

  // Ctrl-C on an empty choice line with entries stored: a warning, and the
  // prompt again; the run goes on with other keys.
  void warnOnce() {
    const std::size_t before = warnings();
    typeSignal("\x03", "{Ctrl-C} on an empty choice line");
    awaitWarning(before);
    awaitPrompt(askChoice, -1);
    warned = true;
  }

  // The listing, then the end: by Exit, by Ctrl-D at the choice or in an
  // entry, or by Ctrl-C.
  void end() {
    list();
    switch (random.below(4)) {
      case 0:
        typeChoice("4", false);
        finish(0, 0);
        break;
      case 1:
        endInput(Field::choice);
        break;
      case 2:
        typeChoice("1", false);
        awaitPrompt(askDescription, -1);
        endInEntry();
        break;
      default: {
        const std::size_t before = warnings();
        typeSignal("\x03", "{Ctrl-C} on an empty choice line");
        if (!stored.empty()) {
          awaitWarning(before);
          typeSignal("\x03", "{Ctrl-C} right after the warning");
        }
        finish(-1, SIGINT);
      }
    }
  }

  // Some of the entry's answers, each typed whole, then Ctrl-D at the next.
  void endInEntry() {
    const std::array<Field, 4> fields = {Field::description, Field::amount,
                                         Field::date, Field::type};
    const std::array<std::string, 3> next = {askAmount, askDate, askType};
    const std::size_t at = random.below(fields.size());
    for (std::size_t i = 0; i < at; ++i) {
      const std::string answer =
          fields[i] == Field::amount ? amountText(random) : pastedText(random);
      keyCount += charactersOf(answer).size() + 1;
      type(answer + "\n", "at the " + std::string(nameOf(fields[i])) + ": " +
                              answer + "{Enter}");
      awaitPrompt(next[i], -1);
    }
    endInput(fields[at]);
  }

  // Ctrl-D once the line is empty: the end of the input; with entries
  // stored, a warning first, and a second Ctrl-D right after it.
  void endInput(Field field) {
    Line line{field};
    noise(line, false);
    clear(line);
    const std::size_t before = warnings(endWarning);
    typeKeys(line, {ctrl('D')});
    if (!stored.empty()) {
      check(screen.waitFor("the warning that a second Ctrl-D ends the run",
                           [&] { return warnings(endWarning) > before; }),
            "after Ctrl-D on an empty line with entries stored");
      type("\x04", "{Ctrl-D} right after the warning");
      ++keyCount;
    }
    finish(0, 0);
  }

  // How the run must end, and what must hold after it.
  void finish(int status, int signal) {
    const terminal::Ending ending = screen.waitForEnd();
    const std::string written = reports.reports();
    if (!written.empty()) {
      fail("a sanitizer reported:\n" + written);
    }
    for (const std::string& row : screen.transcript()) {
      if (row.find("Sanitizer") != std::string::npos ||
          row.find("runtime error") != std::string::npos) {
        fail("a sanitizer's report on the screen: " + row);
      }
    }
    if (!ending.ended) {
      fail("the program did not end");
    }
    if (ending.status != status || ending.signal != signal) {
      fail("the program ended with status " + std::to_string(ending.status) +
           " and signal " + std::to_string(ending.signal) + ", not status " +
           std::to_string(status) + " and signal " + std::to_string(signal));
    }
    check(terminal::sameModes(screen.initialSettings(), screen.settings()),
          "after the end");
  }

  // The line's keys, then the line cleared and `choice` typed.
  void typeChoice(const std::string& choice, bool samePromptNext) {
    Line line{Field::choice, samePromptNext};
    noise(line, false);
    clear(line);
    std::vector<Key> keys;
    for (const std::string& character : charactersOf(choice)) {
      keys.push_back(letterKey(character));
    }
    typeKeys(line, keys);
    endLine(line);
  }

  // Random keys on the line, none of which ends it, and between them now
  // and then a new window size, a stop and fg, or (when `interruptible`)
  // Ctrl-C. False when Ctrl-C took the entry back.
  bool noise(Line& line, bool interruptible) {
    std::vector<Key> pending;
    for (int groups = random.between(0, 6); groups > 0; --groups) {
      const std::vector<Key> keys = keyGroup(random, line);
      Line longer = line;
      Recall recalled = recall;
      account(longer, joined(pending, keys), recalled);
      if (longer.bound > longestLine) {
        break;
      }
      pending.insert(pending.end(), keys.begin(), keys.end());
      if (random.percent(50)) {
        typeKeys(line, std::exchange(pending, {}));
      }
      if (random.percent(3)) {
        typeKeys(line, std::exchange(pending, {}));
        resize(random.between(8, 40), random.between(40, 160));
      } else if (random.percent(2)) {
        typeKeys(line, std::exchange(pending, {}));
        stopAndContinue(line);
      } else if (interruptible && random.percent(3)) {
        typeKeys(line, std::exchange(pending, {}));
        if (line.field == Field::amount) {
          clear(line);
          typeKeys(line, lettersOf(random, 0, 2));
        }
        interrupt("at the " + std::string(nameOf(line.field)));
        return false;
      }
    }
    typeKeys(line, pending);
    return true;
  }

  // Types the keys in one write.
  void typeKeys(Line& line, const std::vector<Key>& keys) {
    if (keys.empty()) {
      return;
    }
    account(line, keys, recall);
    line.keys.insert(line.keys.end(), keys.begin(), keys.end());
    std::string code;
    for (const Key& key : keys) {
      code += key.code;
    }
    keyCount += keys.size();
    type(code, "at the " + std::string(nameOf(line.field)) + ": " +
                   describeKeys(keys));
  }

  // Empties the line, and leaves a letter in the kill buffer instead of
  // what the line held: the choice's and the amount's history hold digits,
  // which Ctrl-Y would type in a text.
  void clear(Line& line) {
    typeKeys(line, {ctrl('E'), ctrl('U'), letterKey(random.pick(solidLetters)),
                    ctrl('U')});
  }

  // Enter, or Ctrl-J: the driver types a line end as Enter, a CR, and
  // Ctrl-J by its name.
  void endLine(Line& line) {
    const bool enter = random.percent(80);
    line.keys.push_back(enter ? Key{"Enter", "\r"} : ctrl('J'));
    ++keyCount;
    type(enter ? "\n" : "{Ctrl-J}", "at the " +
                                        std::string(nameOf(line.field)) +
                                        (enter ? ": {Enter}" : ": {Ctrl-J}"));
  }

  // A key whose signal the program takes.
  void typeSignal(const std::string& key, const std::string& what) {
    type(key, what);
    ++keyCount;
  }

  void interrupt(const std::string& where) {
    settle();
    typeSignal("\x03", "{Ctrl-C} " + where);
  }

  // Ctrl-Z, and fg once the program has stopped.
  void stopAndContinue(const Line& line) {
    settle();
    typeSignal("\x1a", "{Ctrl-Z} at the " + std::string(nameOf(line.field)));
    if (screen.waitForStop() != SIGTSTP) {
      fail(endedNote() + "Ctrl-Z did not stop the program");
    }
    check(terminal::sameModes(screen.initialSettings(), screen.settings()),
          "while the program is stopped");
    screen.resume();
    check(screen.waitFor(
              "the editor to take the terminal again after fg",
              [this] { return (screen.settings().c_lflag & ICANON) == 0; }),
          "after fg");
  }

  // Until the program has read every key typed and waits for the next: a
  // marker typed, seen on the screen, and rubbed out again. Keys typed
  // after a signal's key could otherwise be read before it, and the
  // terminal drops those that it holds when it sends the signal.
  void settle() {
    const auto shows = [this] {
      const std::vector<std::string> rows = screen.screen();
      return std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
        return row.find(marker) != std::string::npos;
      });
    };
    type(marker, "a marker, to see the keys before it read");
    check(screen.waitFor("the marker " + marker + " on the screen", shows),
          "after the marker");
    type(backspace.code, "{Backspace} to rub it out");
    check(screen.waitFor("the marker " + marker + " rubbed out",
                         [&] { return !shows(); }),
          "after the marker's Backspace");
  }

  void resize(int rows, int columns) {
    log.push_back("the window resized to " + std::to_string(rows) + " by " +
                  std::to_string(columns));
    windowRows = rows;
    windowColumns = columns;
    screen.resize(rows, columns);
  }

  // Wide enough that every listed line fits on a row.
  void widen() {
    int widest = 0;
    for (const Stored& entry : stored) {
      int width = static_cast<int>(entry.amount.size()) + 1;
      for (const std::string& label : labels) {
        width += static_cast<int>(label.size());
      }
      for (const int bound : entry.bounds) {
        width += bound;
      }
      widest = std::max(widest, width);
    }
    if (widest > windowColumns) {
      resize(windowRows, widest);
    }
  }

  // The entries' lines, in entry order, right above the menu that follows
  // the listing.
  void checkListing() {
    const std::vector<std::string> rows = screen.transcript();
    std::size_t title = rows.size();
    while (title > 0 && rows[title - 1] != menuTitle) {
      --title;
    }
    const std::size_t count = stored.size();
    const std::string above = "\nthe rows above the menu:\n";
    if (title < count + 3 || !rows[title - 2].empty()) {
      fail("no listing of " + std::to_string(count) + " entries" + above +
           rowsUpTo(rows, title));
    }
    const std::size_t first = title - 2 - count;
    if (listedValues(rows[first - 1])) {
      fail("more lines listed than the " + std::to_string(count) +
           " entries stored" + above + rowsUpTo(rows, title));
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::string wrong = wrongInListing(
          stored[i],
          "entry " + std::to_string(i + 1) + " of " + std::to_string(count),
          rows[first + i]);
      if (!wrong.empty()) {
        fail(wrong + above + rowsUpTo(rows, title));
      }
    }
  }

  // Every line typed goes into its field's history, taken back ones too.
  void remember(const Line& line) {
    int& history = recall.history[indexOf(line.field)];
    history = std::max(history, line.bound);
  }

  // The rows that hold a warning, Ctrl-C's unless another is given.
  std::size_t warnings(const std::string& which = warning) const {
    const std::vector<std::string> rows = screen.transcript();
    return static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [&](const std::string& row) {
          return row.find(which) != std::string::npos;
        }));
  }

  void awaitWarning(std::size_t before) {
    check(screen.waitFor("the warning that a second Ctrl-C ends the run",
                         [&] { return warnings() > before; }),
          "after Ctrl-C on an empty choice line with entries stored");
  }

  void awaitPrompt(const std::string& until, int belowRow) {
    check(terminal::waitForPrompt(screen, until, belowRow, true),
          "awaiting the prompt");
    promptRow = screen.cursorRow();
  }

  void type(std::string_view keys, const std::string& what) {
    log.push_back(what);
    screen.type(keys);
  }

  void check(const testing::AssertionResult& result, const std::string& when) {
    if (!result) {
      fail(endedNote() + when + ": " + result.message());
    }
  }

  // Whether the program has ended, which a failed wait may come of.
  std::string endedNote() {
    const terminal::Ending ending = screen.waitForEnd(100ms);
    if (!ending.ended) {
      return "";
    }
    return "the program ended, with status " + std::to_string(ending.status) +
           " and signal " + std::to_string(ending.signal) + "; ";
  }

  [[noreturn]] void fail(const std::string& what) const {
    std::ostringstream text;
    text << what << "\nthe last keys typed, the newest last:\n";
    const std::size_t count = std::min<std::size_t>(log.size(), 12);
    for (std::size_t i = log.size() - count; i < log.size(); ++i) {
      text << "  " << log[i] << "\n";
    }
    throw Failure(text.str());
  }

  Random random;
  const ReportFolder& reports;
  Terminal screen;
  int windowRows = 24;
  int windowColumns = 80;
  int promptRow = -1;   // the row of the prompt that the program waits at
  bool warned = false;  // the last Ctrl-C warned that a second one ends it
  std::vector<Stored> stored;
  Recall recall;
  std::vector<std::string> log;  // what was typed, for a report
  std::size_t keyCount = 0;
  std::size_t listings = 0;
};

// The sessions of one shard of `seed`, until it has typed its keys.
void soak(std::uint64_t seed, int shard) {
  if (!terminal::lineEditing()) {
    GTEST_SKIP() << "the program was built without line editing";
  }
  const ReportFolder reports;
  std::size_t keys = 0;
  std::size_t entries = 0;
  std::size_t listings = 0;
  int sessions = 0;
  for (; keys < keysPerShard; ++sessions) {
    Session session(
        seed ^ (std::uint64_t{0x9e3779b97f4a7c15} *
                static_cast<std::uint64_t>(shard * 1000 + sessions + 1)),
        reports);
    try {
      session.run();
    } catch (const Failure& failure) {
      FAIL() << failure.what() << "session " << sessions << " of shard "
             << shard << "; replay with SOAK_SEED=" << seed;
    }
    keys += session.keysTyped();
    entries += session.entriesStored();
    listings += session.listingsChecked();
  }
  std::cout << sessions << " sessions, " << keys << " keys, " << entries
            << " entries, " << listings << " listings from SOAK_SEED=" << seed
            << '\n';
}

class TerminalSoak : public testing::TestWithParam<int> {};

TEST_P(TerminalSoak, RandomKeysLeaveNoTrace) { soak(baseSeed(), GetParam()); }

// Seeds that once found a fault, typed on every run. This one's shard 1
// pressed Down at a prompt where an earlier read's search had begun a walk
// through another field's history, and the line came back.
TEST(TerminalSoakSeeds, DownAfterASearchAtAnotherPrompt) {
  soak(6114750282001790332U, 1);
}

INSTANTIATE_TEST_SUITE_P(Shards, TerminalSoak, testing::Range(0, shards));

}  // namespace
