// Fuzzes what earlier entries offer in terminal/recall.hpp: random entries
// read and stored, and Tab pressed on random lines, often the start of a
// stored word in another case. Checked against a plain record of what was
// stored: the model that each field offers, the matches of a typed text,
// what Tab inserts, completes and lists, and the list's columns.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../common/front_end.hpp"
#include "../common/text.hpp"
#include "../common/utf8.hpp"
#include "../terminal/recall.hpp"
#include "checks.hpp"

namespace {

void check(bool holds, const char* what, std::string_view text) {
  if (!holds) {
    static_cast<void>(std::fprintf(stderr, "recall: %s, at \"%s\"\n", what,
                                   fuzzing::escaped(text).c_str()));
    std::abort();
  }
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length of the start that `a` and `b` share, ASCII case aside.
std::size_t shared(std::string_view a, std::string_view b) {
  std::size_t length = 0;
  while (length < a.size() && length < b.size() &&
         lower(a[length]) == lower(b[length])) {
    ++length;
  }
  return length;
}

bool startsWith(std::string_view word, std::string_view start) {
  return word.size() >= start.size() && shared(word, start) == start.size();
}

// The longest start of valid UTF-8 `text` that ends between characters.
std::size_t wholeCharacters(std::string_view text, std::size_t length) {
  while (length > 0 && length < text.size() &&
         (static_cast<unsigned char>(text[length]) & 0xc0U) == 0x80U) {
    --length;
  }
  return length;
}

// A description as it finds its model: ASCII case and blanks at its ends
// aside.
std::string key(std::string_view description) {
  const std::size_t first = description.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  std::string lowered(description.substr(
      first, description.find_last_not_of(" \t") - first + 1));
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
  return lowered;
}

std::string today() { return "2027-01-04"; }

std::size_t bytesOf(std::string_view text) { return text.size(); }

struct Entry {
  std::string description;
  std::string amount;
  std::string type;
};

// What Recall is told, kept plainly.
struct Record {
  std::vector<Entry> stored;
  Entry made;
  bool amountTyped = false;

  std::set<std::string> words(Field field) const {
    std::set<std::string> found;
    if (field == Field::type) {
      found = {"Expense", "Income"};
    }
    for (const Entry& entry : stored) {
      const std::string& word =
          field == Field::type ? entry.type : entry.description;
      if (!word.empty()) {
        found.insert(word);
      }
    }
    return found;
  }

  std::optional<std::string> offer(Field field) const {
    for (auto entry = stored.rbegin(); entry != stored.rend(); ++entry) {
      if (key(entry->description) == key(made.description)) {
        if (field == Field::amount && !amountTyped) {
          return entry->amount;
        }
        if (field == Field::type) {
          return entry->type;
        }
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // The words that start with `typed`, or else those with a word inside,
  // after a blank, that does.
  std::set<std::string> matches(Field field, std::string_view typed,
                                bool& inside) const {
    const std::set<std::string> all = words(field);
    std::set<std::string> found;
    for (const std::string& word : all) {
      if (startsWith(word, typed)) {
        found.insert(word);
      }
    }
    inside = found.empty();
    for (const std::string& word : inside ? all : std::set<std::string>{}) {
      for (std::size_t i = 1; i < word.size(); ++i) {
        if ((word[i - 1] == ' ' || word[i - 1] == '\t') &&
            startsWith(std::string_view(word).substr(i), typed)) {
          found.insert(word);
          break;
        }
      }
    }
    return found;
  }
};

std::set<std::string> asSet(const std::vector<std::string_view>& matches) {
  std::set<std::string> found(matches.begin(), matches.end());
  check(found.size() == matches.size(), "a match twice", "");
  return found;
}

// What Tab may make of `typed` given its matches: `completion` is one match
// whole; or, from several that start with it, their shared start, in the
// spelling of one of them and cut back to whole characters, but never
// shorter than `typed`; or, from several by a word inside, `typed` itself.
void checkCompletion(std::string_view typed,
                     const std::set<std::string>& matches, bool inside,
                     std::string_view completion) {
  if (matches.size() == 1) {
    check(completion == *matches.begin(), "one match not taken whole", typed);
    return;
  }
  if (inside) {
    check(completion == typed, "matches by a word inside change the text",
          typed);
    return;
  }
  std::size_t agreed = matches.begin()->size();
  bool valid = true;
  bool spelt = false;
  for (const std::string& match : matches) {
    agreed = std::min(agreed, shared(*matches.begin(), match));
    valid = valid && fuzzing::validUtf8(match);
    spelt = spelt || match.compare(0, completion.size(), completion) == 0;
    check(startsWith(match, completion), "a match does not start so", typed);
  }
  check(spelt, "completed in no match's spelling", typed);
  check(completion.size() >= typed.size(), "the text cut back", typed);
  if (valid) {
    check(completion.size() ==
              std::max(typed.size(), wholeCharacters(*matches.begin(), agreed)),
          "not completed as far as the matches agree, to a whole character",
          typed);
  }
}

// The matches listed down the columns, each column as wide as the widest
// and two blanks, in as few rows as keep them out of the last column.
void checkColumns(const std::vector<std::string_view>& matches,
                  std::size_t width, const std::string& laidOut) {
  std::vector<std::string> shown;
  std::size_t widest = 0;
  for (const std::string_view match : matches) {
    std::string& visible = shown.emplace_back();
    putVisibly(match, [&visible](std::string_view piece) { visible += piece; });
    widest = std::max(widest, visible.size());
  }
  const std::size_t columnWidth = widest + 2;
  const std::size_t rows = static_cast<std::size_t>(
      std::count(laidOut.begin(), laidOut.end(), '\n'));
  check(rows > 0 && rows <= matches.size(), "rows for no match", laidOut);
  const std::size_t columns = (matches.size() + rows - 1) / rows;
  check(columns == 1 || columns * columnWidth < width,
        "the columns run into the last one", laidOut);
  if (rows > 1) {
    const std::size_t fewer = (matches.size() + rows - 2) / (rows - 1);
    check(fewer * columnWidth >= width, "more rows than the width needs",
          laidOut);
  }
  std::string expected;
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t i = row; i < matches.size(); i += rows) {
      expected += shown[i];
      if (i + rows < matches.size()) {
        expected.append(columnWidth - shown[i].size(), ' ');
      }
    }
    expected += '\n';
  }
  check(laidOut == expected, "not laid out down the columns", laidOut);
}

void checkList(const std::vector<std::string_view>& matches,
               std::size_t width) {
  const std::size_t listed = std::min<std::size_t>(matches.size(), 20);
  const std::vector<std::string_view> first(
      matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(listed));
  const std::string laidOut = terminal::inColumns(first, width, &bytesOf);
  checkColumns(first, width, laidOut);
  std::string expected = "\n" + laidOut;
  if (matches.size() > listed) {
    expected +=
        "... and " + std::to_string(matches.size() - listed) + " more\n";
  }
  check(terminal::listOf(matches, width, &bytesOf) == expected,
        "not the first twenty in columns and how many more", expected);
}

class Session {
 public:
  explicit Session(FuzzedDataProvider& from) : provider(from) {}

  void run() {
    while (provider.remaining_bytes() > 0) {
      const int step = provider.ConsumeIntegralInRange(0, 7);
      if (step != 6) {
        listExpected = false;
      }
      switch (step) {
        case 0:
        case 1:
        case 2: {
          const Field read = field();
          const std::string words = text();
          if (read == Field::description) {
            record.made = Entry{words, {}, {}};
            record.amountTyped = false;
          } else if (read == Field::amount) {
            record.made.amount = words;
          } else if (read == Field::type) {
            record.made.type = words;
          }
          recall.took(read, words);
          break;
        }
        case 3: {
          const Field typedFor = field();
          record.amountTyped = record.amountTyped || typedFor == Field::amount;
          recall.typed(typedFor);
          break;
        }
        case 4:
          record.stored.push_back(record.made);
          recall.stored();
          break;
        case 5:
          tabField = field();
          line = text();
          cursor = provider.ConsumeIntegralInRange<std::size_t>(0, line.size());
          press();
          break;
        case 6:
          press();
          break;
        default:
          tab.reset();
          break;
      }
      checkOffers();
    }
  }

 private:
  Field field() {
    return provider.PickValueInArray({Field::choice, Field::description,
                                      Field::amount, Field::date, Field::type});
  }

  // Random bytes; or a few letters, blanks and characters of two to four
  // bytes, some alike in all but their last byte; or a start of a text
  // already made, its ASCII case changed here and there, alone or with
  // random bytes after it.
  std::string text() {
    const int kind = provider.ConsumeIntegralInRange(0, 3);
    std::string made;
    if (kind == 0) {
      made = provider.ConsumeRandomLengthString(12);
    } else if (kind == 1 || taken.empty()) {
      for (int count = provider.ConsumeIntegralInRange(0, 6); count > 0;
           --count) {
        made += provider.PickValueInArray<std::string_view>(
            {"a", "B", "r", " ", "\t", "\xc3\xa9", "\xc3\xa8", "\xe2\x82\xac",
             "\xe2\x82\xa4", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x81"});
      }
    } else {
      const std::string& word =
          taken[provider.ConsumeIntegralInRange<std::size_t>(0,
                                                             taken.size() - 1)];
      made = word.substr(
          0, provider.ConsumeIntegralInRange<std::size_t>(0, word.size()));
      auto flips = provider.ConsumeIntegral<std::uint16_t>();
      for (char& c : made) {
        if ((flips & 1U) != 0 &&
            ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
          c = static_cast<char>(c ^ 0x20);
        }
        flips >>= 1U;
      }
      if (kind == 3) {
        made += provider.ConsumeRandomLengthString(12);
      }
    }
    taken.push_back(made);
    return made;
  }

  void checkOffers() const {
    for (const Field offered : {Field::choice, Field::description,
                                Field::amount, Field::date, Field::type}) {
      const std::optional<std::string_view> offer = recall.offer(offered);
      const std::optional<std::string> expected = record.offer(offered);
      check(offer.has_value() == expected.has_value() &&
                (!offer || *offer == *expected),
            "not the latest model's offer", record.made.description);
    }
    check(recall.storedAny() == !record.stored.empty(), "storedAny is wrong",
          "");
  }

  void press() {
    const terminal::TabAction action =
        tab.press(recall, tabField, line, cursor, &today);
    const std::string_view typed = std::string_view(line).substr(0, cursor);
    const bool listDue = std::exchange(listExpected, false);
    if (line.empty()) {
      const std::string offer = tabField == Field::date
                                    ? today()
                                    : record.offer(tabField).value_or("");
      if (!offer.empty()) {
        check(action.kind == terminal::TabAction::Kind::insert &&
                  action.text == offer,
              "the model's offer not inserted", offer);
        return;
      }
    }
    if (tabField != Field::description && tabField != Field::type) {
      check(action.kind == terminal::TabAction::Kind::nothing,
            "Tab does something at a field with no words", line);
      return;
    }
    bool inside = false;
    const std::set<std::string> expected =
        record.matches(tabField, typed, inside);
    bool recallInside = false;
    const std::vector<std::string_view> matches =
        recall.matches(tabField, typed, recallInside);
    check(asSet(matches) == expected, "not the matches", typed);
    check(recallInside == inside, "matches inside or not, wrongly", typed);
    if (expected.empty()) {
      check(action.kind == terminal::TabAction::Kind::refused,
            "no match and not refused", typed);
      return;
    }
    checkCompletion(typed, expected, inside,
                    terminal::completionOf(typed, matches, inside));
    switch (action.kind) {
      case terminal::TabAction::Kind::complete:
        check(action.text != typed, "completed to the same text", typed);
        checkCompletion(typed, expected, inside, action.text);
        // The front end puts the completion in, and remembers the line.
        line = action.text + line.substr(cursor);
        cursor = action.text.size();
        tab.remember(line, cursor);
        break;
      case terminal::TabAction::Kind::refused:
        checkCompletion(typed, expected, inside, typed);
        check(!listDue, "a second Tab on the same line does not list", typed);
        listExpected = expected.size() > 1;
        break;
      case terminal::TabAction::Kind::list:
        checkCompletion(typed, expected, inside, typed);
        check(expected.size() > 1, "one match listed", typed);
        check(asSet(action.matches) == expected, "not the matches listed",
              typed);
        checkList(action.matches,
                  provider.ConsumeIntegralInRange<std::size_t>(1, 100));
        break;
      default:
        check(false, "Tab neither completes, refuses nor lists", typed);
    }
  }

  FuzzedDataProvider& provider;
  terminal::Recall recall;
  terminal::Tab tab;
  Record record;
  std::vector<std::string> taken;  // every text made so far
  Field tabField = Field::description;
  std::string line;
  std::size_t cursor = 0;
  bool listExpected = false;  // a Tab was refused on several matches
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider provider(data, size);
  Session(provider).run();
  return 0;
}
