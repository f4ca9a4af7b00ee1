// The two sources of the menu's reads (what a source gives is written in
// input/reads.hpp): standard input as it comes, and the lines of a front
// end with the row their prompts make. Relies on input/standard_input.hpp
// for standard input's bytes and output/standard_output.hpp for the
// prompts.
#ifndef FINANCE_TRACKER_INPUT_SOURCES_HPP
#define FINANCE_TRACKER_INPUT_SOURCES_HPP

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "../common/front_end.hpp"
#include "../output/standard_output.hpp"
#include "reads.hpp"
#include "standard_input.hpp"

// Standard input as it comes: a file, a pipe, or a terminal that no front
// end drives. Each prompt goes out as its read begins.
class StandardInput {
 public:
  explicit StandardInput(OutputBuffer& out) : output(out) {}

  // Text run into a number stays for the next read, as the stream's
  // formatted read leaves it.
  static constexpr bool numbersEndAtBlanks = false;

  [[gnu::always_inline]] static void ask(const Question& question) {
    print(question.prompt);
  }
  static void closeQuestion() {}
  static Outcome whyStopped() { return Outcome::ended; }
  static void took(Field /*field*/, std::string_view /*text*/) {}
  static void stored() {}
  static void refused() {}
  static void listing() {}
  static bool listed(bool /*lineGoesOn*/) { return false; }
  int failure() const { return bytes.failure(); }

  // Up to `room` bytes of standard input, as they come, each CR LF one LF
  // as a Windows program's input in text mode reads (see joinCrLf); 0 at
  // its end, or once output is lost, when reading on is pointless. Before
  // the program waits for input that is not there yet, everything written
  // so far is sent, so each prompt is on the screen first; input that is
  // already there (a file, or a pipe fed ahead) is read without that, and
  // output leaves in large blocks.
  std::size_t fill(char* into, std::size_t room) {
    for (;;) {
      if (!StandardInputBytes::waiting()) {
        output.pubsync();  // about to wait: show everything written so far
      }
      if (output.failure() != 0) {
        return 0;
      }
      if constexpr (systemJoinsCrLf) {
        return bytes.fill(into, room);
      }
      // A CR held back from the last block comes first.
      const std::size_t held = crHeldBack ? 1 : 0;
      if (crHeldBack) {
        into[0] = '\r';
      }
      const std::size_t count = bytes.fill(into + held, room - held);
      if (count == 0) {
        crHeldBack = false;  // no LF follows it: it stays
        return held;
      }
      // A CR that ends the block waits until the next block, or the end of
      // input, shows whether an LF follows it.
      char* end = joinCrLf(into, into + held + count);
      crHeldBack = end[-1] == '\r';
      if (crHeldBack) {
        --end;
      }
      if (end != into) {  // else the block was a lone CR, held back
        return static_cast<std::size_t>(end - into);
      }
    }
  }

 private:
  OutputBuffer& output;
  StandardInputBytes bytes;
  bool crHeldBack = false;  // the last block ended with a CR, not given yet
};

// The lines of a front end, as Input's source. The front end shows a prompt
// with the line that answers it. When the rest of an earlier line answers the
// question instead (`1 Rent` answers the description, `12.50 extra` the
// date), the prompt goes out with what the read took after it, on a row of
// its own, so that the screen says what was filed where.
class FrontEndInput {
 public:
  FrontEndInput(OutputBuffer& out, FrontEnd& lines)
      : output(out), frontEnd(lines) {}

  // A line typed at a terminal is judged as typed: a number run into other
  // text (`1,5` or `5€` for an amount, `1abc` for a choice) is refused,
  // where the rest would go into the next field unseen; and blanks after a
  // number that end the line end it there.
  static constexpr bool numbersEndAtBlanks = true;

  // The rows that the prompt ends go out now; its last row waits for the
  // line that answers it, or for what the rest of an earlier line gives.
  void ask(const Question& question) {
    asking = &question;
    takenBack = false;
    lineRead = false;
    taken.reset();
    const std::string_view last = lastRow(question.prompt);
    if (last.size() < question.prompt.size()) {
      showUnshown();
      print(question.prompt.substr(0, question.prompt.size() - last.size()));
    }
    unshown += last;
  }

  // The read took its answer. When the rest of an earlier line gave it, the
  // prompt goes out now, with the answer after it where there is one.
  void closeQuestion() {
    asking = nullptr;
    if (!lineRead && taken) {
      unshown += *taken;
      unshown += '\n';
    }
    showUnshown();
  }

  Outcome whyStopped() {
    asking = nullptr;
    return takenBack ? Outcome::takenBack : Outcome::ended;
  }

  void took(Field field, std::string_view text) {
    frontEnd.took(field, text);
    if (!lineRead) {
      taken = std::string(text);
    }
  }
  void stored() { frontEnd.stored(); }
  // The refusal's message goes out first, then whatever the front end says
  // of what it dropped.
  void refused() {
    output.pubsync();
    frontEnd.refused();
  }
  void listing() { frontEnd.listing(); }
  // The listing's last block goes to the front end before the menu's rows,
  // so that a listing stopped by Ctrl-C drops none of them.
  bool listed(bool lineGoesOn) {
    output.pubsync();
    return frontEnd.listed(lineGoesOn);
  }
  int failure() const { return frontEnd.failure(); }

  // Up to `room` bytes of the line that the front end gave; a new line is
  // read only for a question, once the last one is used up, after the
  // prompts not shown yet. 0 at the end of input, and when the line is
  // taken back.
  std::size_t fill(char* into, std::size_t room) {
    if (unreadLine.empty()) {
      if (asking == nullptr || takenBack) {
        return 0;  // the line is over, and nothing asks for another
      }
      output.pubsync();
      if (output.failure() != 0) {
        return 0;  // the terminal refuses what is written to it
      }
      // A line that did not answer the question, an empty one, is asked
      // for again with the last row of the question's prompt.
      const std::string prompt = unshown.empty()
                                     ? std::string(lastRow(asking->prompt))
                                     : std::exchange(unshown, {});
      const TypedLine line = frontEnd.readLine(asking->field, prompt);
      takenBack = line.outcome == Outcome::takenBack;
      if (line.outcome != Outcome::read) {
        return 0;
      }
      unreadLine = line.text;
      lineRead = true;
    }
    const std::size_t count = std::min(room, unreadLine.size());
    std::memcpy(into, unreadLine.data(), count);
    unreadLine.remove_prefix(count);
    return count;
  }

 private:
  // The last row of a prompt: what follows its last line end.
  static std::string_view lastRow(std::string_view prompt) {
    return prompt.substr(prompt.rfind('\n') + 1);
  }

  void showUnshown() {
    print(unshown);
    unshown.clear();
  }

  OutputBuffer& output;
  FrontEnd& frontEnd;
  const Question* asking = nullptr;  // the question of the read under way
  std::string unshown;               // the prompt's last row, not shown yet
  std::string_view unreadLine;       // the rest of the front end's line
  std::optional<std::string> taken;  // what the read took, from an earlier line
  bool lineRead = false;   // a line was read for the question under way
  bool takenBack = false;  // the read's line was taken back
};

#endif
