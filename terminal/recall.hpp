// What earlier entries offer the next ones: their descriptions and types to
// complete with Tab, the amount and type of the latest entry of the same
// description as a model, the matching, and the matches laid out in
// columns.
//
// Knows no terminal and no platform: a front end tells it what was read and
// typed and when an entry was stored, and hands it what only the platform
// knows, the columns that a text takes on the screen. Relies on the seam's
// Field (common/front_end.hpp), on putVisibly for texts as a terminal shows
// them (common/text.hpp), and on UTF-8's decoder (common/utf8.hpp).
#ifndef FINANCE_TRACKER_TERMINAL_RECALL_HPP
#define FINANCE_TRACKER_TERMINAL_RECALL_HPP

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../common/front_end.hpp"
#include "../common/text.hpp"
#include "../common/utf8.hpp"

namespace terminal {

// How many bytes two texts share from the start, ASCII case aside.
inline std::size_t sharedStartLength(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  std::size_t length = 0;
  while (length < a.size() && length < b.size() &&
         lower(a[length]) == lower(b[length])) {
    ++length;
  }
  return length;
}

inline bool startsWithIgnoringCase(std::string_view word,
                                   std::string_view start) {
  return word.size() >= start.size() &&
         sharedStartLength(word, start) == start.size();
}

// Whether a word inside `text`, one that begins after a blank, starts with
// `start`, ASCII case aside.
inline bool wordInsideStarts(std::string_view text, std::string_view start) {
  for (std::size_t blank = text.find_first_of(" \t");
       blank != std::string_view::npos;
       blank = text.find_first_of(" \t", blank + 1)) {
    if (startsWithIgnoringCase(text.substr(blank + 1), start)) {
      return true;
    }
  }
  return false;
}

// A description as a model is found by: ASCII case and the blanks at its
// ends aside, so that `rent ` finds the model of `Rent`.
inline std::string modelKey(std::string_view description) {
  const std::size_t first = description.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = description.find_last_not_of(" \t");
  std::string key(description.substr(first, last - first + 1));
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return key;
}

// `text` cut back so as to end on a whole UTF-8 character.
inline std::string_view upToWholeCharacter(std::string_view text) {
  std::size_t lead = text.size();  // one past the last byte that begins one
  while (lead > 0 && continuesUtf8(text[lead - 1])) {
    --lead;
  }
  if (lead == 0) {
    return text;  // no byte begins a character: a single-byte locale's text
  }
  const std::string_view last = text.substr(lead - 1);
  const bool whole = static_cast<unsigned char>(last[0]) < 0x80 ||
                     decodeUtf8(last).length == last.size();
  return whole ? text : text.substr(0, lead - 1);
}

// What the entries so far offer the next ones: their descriptions and types,
// for Tab; and for each description, the amount as it was typed and the
// type of its latest entry, the model for an entry of the same description.
// It keeps what was read of the entry being made, and learns it as a whole
// once it is stored.
class Recall {
 public:
  // What a read took for a field of the entry being made; a description
  // begins the entry.
  void took(Field field, std::string_view text) {
    switch (field) {
      case Field::description:
        made = Model{};
        made.description = text;
        amountTyped = false;
        break;
      case Field::amount:
        made.amount = text;
        break;
      case Field::type:
        made.type = text;
        break;
      case Field::choice:
      case Field::date:
        break;
    }
  }

  // A line typed at the front end for `field`, as opposed to a field taken
  // from the rest of an earlier line.
  void typed(Field field) {
    amountTyped = amountTyped || field == Field::amount;
  }

  // The entry being made is stored.
  void stored() {
    if (!made.description.empty()) {
      descriptions.insert(made.description);
    }
    if (!made.type.empty()) {
      types.insert(made.type);
    }
    models.insert_or_assign(modelKey(made.description), made);
    anyStored = true;
  }

  bool storedAny() const { return anyStored; }

  // What the model, the latest entry whose description is that of the entry
  // being made (see modelKey), offers for `field`: its amount, until a line
  // is typed for the entry's amount, and its type.
  std::optional<std::string_view> offer(Field field) const {
    const auto model = models.find(modelKey(made.description));
    if (model == models.end()) {
      return std::nullopt;
    }
    const Model& latest = model->second;
    if (field == Field::amount && !amountTyped) {
      return latest.amount;
    }
    if (field == Field::type) {
      return latest.type;
    }
    return std::nullopt;
  }

  // For Tab: those of the field's words that start with `typed`; when none
  // does, those in which a word starts with it. `inside` tells which.
  std::vector<std::string_view> matches(Field field, std::string_view typed,
                                        bool& inside) const {
    const std::set<std::string>& words =
        field == Field::type ? types : descriptions;
    std::vector<std::string_view> found;
    for (const std::string& word : words) {
      if (startsWithIgnoringCase(word, typed)) {
        found.emplace_back(word);
      }
    }
    inside = found.empty();
    if (inside) {
      for (const std::string& word : words) {
        if (wordInsideStarts(word, typed)) {
          found.emplace_back(word);
        }
      }
    }
    return found;
  }

 private:
  // An entry as a model: its description, its amount as typed, its type.
  struct Model {
    std::string description;
    std::string amount;
    std::string type;
  };

  std::set<std::string> descriptions;
  std::set<std::string> types = {"Expense", "Income"};
  std::map<std::string, Model, std::less<>> models;  // by modelKey
  Model made;  // what was read of the entry being made
  bool amountTyped = false;
  bool anyStored = false;
};

// What Tab makes of the text typed before the cursor, given one match or
// more: one match in its own spelling; several that start with the text, as far
// as they agree, ASCII case aside, and never into a character; matches by
// a word inside leave the text as typed.
inline std::string_view completionOf(
    std::string_view typed, const std::vector<std::string_view>& matches,
    bool inside) {
  if (matches.size() == 1) {
    return matches.front();
  }
  if (inside) {
    return typed;
  }
  std::string_view completion = matches.front();
  for (const std::string_view match : matches) {
    completion = completion.substr(0, sharedStartLength(completion, match));
  }
  return completion.substr(
      0, std::max(typed.size(), upToWholeCharacter(completion).size()));
}

// What Tab does to a line, at every front end alike.
struct TabAction {
  enum class Kind {
    nothing,   // the field has nothing to complete
    refused,   // nothing matches, or nothing more can be added
    insert,    // `text` goes into the empty line
    complete,  // `text` takes the place of what is before the cursor
    list,      // the matches are listed under the line
  };
  Kind kind = Kind::nothing;
  std::string text;
  std::vector<std::string_view> matches;
};

// Tab on a line. On an empty line: the model's amount or type, or today's
// date. At the description and the type, the line up to the cursor, blanks
// and all, is matched against the words without regard to ASCII case and
// completed as far as the matches allow; a second Tab, with the line and
// the cursor as the first left them, lists them.
class Tab {
 public:
  // A new line is read.
  void reset() { last.reset(); }

  // `cursor` is the bytes of `line` before the cursor; `today` gives the
  // date, as the platform knows it.
  TabAction press(const Recall& recall, Field field, std::string_view line,
                  std::size_t cursor, std::string (*today)()) {
    if (line.empty()) {
      std::string text = field == Field::date
                             ? today()
                             : std::string(recall.offer(field).value_or(""));
      if (!text.empty()) {
        return {TabAction::Kind::insert, std::move(text), {}};
      }
    }
    if (field != Field::description && field != Field::type) {
      return {};
    }
    const std::string_view typed = line.substr(0, cursor);
    bool inside = false;
    std::vector<std::string_view> matches =
        recall.matches(field, typed, inside);
    if (matches.empty()) {
      return {TabAction::Kind::refused, {}, {}};
    }
    const std::string_view completion = completionOf(typed, matches, inside);
    if (completion != typed) {
      return {TabAction::Kind::complete, std::string(completion), {}};
    }
    if (matches.size() > 1 && last == state(line, cursor)) {
      return {TabAction::Kind::list, {}, std::move(matches)};
    }
    remember(line, cursor);
    return {TabAction::Kind::refused, {}, {}};
  }

  // The line and the cursor as a Tab left them, so that the next Tab tells
  // whether anything changed since.
  void remember(std::string_view line, std::size_t cursor) {
    last = state(line, cursor);
  }

 private:
  static std::string state(std::string_view line, std::size_t cursor) {
    return std::string(line) + '\0' + std::to_string(cursor);
  }

  std::optional<std::string> last;
};

// The columns that a text takes on the screen, as the front end's platform
// tells them.
using ColumnsOf = std::size_t (*)(std::string_view text);

// The matches in columns across a window `width` wide, as readline lays
// them out: down the columns first, each column as wide as the widest
// match and two blanks, and never into the window's last column. Each is
// shown in its visible form.
inline std::string inColumns(const std::vector<std::string_view>& matches,
                             std::size_t width, ColumnsOf columnsOf) {
  std::vector<std::string> shown;
  std::vector<std::size_t> widths;
  std::size_t widest = 0;
  for (const std::string_view match : matches) {
    std::string& visible = shown.emplace_back();
    putVisibly(match, [&visible](std::string_view piece) { visible += piece; });
    widths.push_back(columnsOf(visible));
    widest = std::max(widest, widths.back());
  }
  const std::size_t columnWidth = widest + 2;
  std::size_t columns = width / columnWidth;
  if (columns > 1 && columns * columnWidth == width) {
    --columns;
  }
  columns = std::max<std::size_t>(columns, 1);
  const std::size_t rows = (matches.size() + columns - 1) / columns;
  std::string laidOut;
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t i = row; i < matches.size(); i += rows) {
      laidOut += shown[i];
      if (i + rows < matches.size()) {
        laidOut.append(columnWidth - widths[i], ' ');
      }
    }
    laidOut += '\n';
  }
  return laidOut;
}

// What a second Tab shows under the line: the first twenty matches in
// columns, and how many more there are.
inline std::string listOf(const std::vector<std::string_view>& matches,
                          std::size_t width, ColumnsOf columnsOf) {
  constexpr std::size_t listedAtMost = 20;
  const std::vector<std::string_view> listed(
      matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(std::min(
                                             matches.size(), listedAtMost)));
  std::string shown = "\n" + inColumns(listed, width, columnsOf);
  if (matches.size() > listed.size()) {
    shown +=
        "... and " + std::to_string(matches.size() - listed.size()) + " more\n";
  }
  return shown;
}

}  // namespace terminal

#endif
