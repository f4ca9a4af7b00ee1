// The seam between the program's reads and a front end, which reads the
// lines typed at a terminal with line editing. The program only calls a
// front end; a front end never calls back into the reads or the menu.
// Relies on the C library's fwrite for standard output.
#ifndef FINANCE_TRACKER_COMMON_FRONT_END_HPP
#define FINANCE_TRACKER_COMMON_FRONT_END_HPP

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// What the menu reads, each with a history of its own at a terminal.
enum class Field { choice, description, amount, date, type };

// How a read ended: with what it asked for, at the end of the input, or
// taken back at a terminal by Ctrl-C.
enum class Outcome { read, ended, takenBack };

// A line typed at a front end, as it hands it over, and how its read
// ended.
struct TypedLine {
  Outcome outcome = Outcome::ended;
  std::string_view text;  // with its line end; valid until the next read
};

// Sends a block of output to standard output, which main leaves
// unbuffered; false when it could not all be written, with errno saying why.
inline bool writeStandardOutput(std::string_view block) {
  return std::fwrite(block.data(), 1, block.size(), stdout) == block.size();
}

// A front end reads the lines typed at a terminal, with line editing, and
// may write the screen itself. The reads call it; it never calls them.
// Through a file or a pipe, and at a terminal that no front end drives,
// there is none, and standard input is read as it comes.
class FrontEnd {
 public:
  FrontEnd() = default;
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;
  FrontEnd(FrontEnd&&) = delete;
  FrontEnd& operator=(FrontEnd&&) = delete;
  virtual ~FrontEnd() = default;

  // A line for `field`, typed after `prompt`, which the front end shows. Or
  // the end of input, which is final, as is a failure (see failure); or
  // the line taken back, with the entry being made.
  virtual TypedLine readLine(Field field, std::string_view prompt) = 0;

  // What a read took for `field`: from a line typed here, or from the rest
  // of an earlier line (`1 Rent` gives the description).
  virtual void took(Field field, std::string_view text) = 0;

  // The entry whose fields were read last is stored.
  virtual void stored() = 0;

  // The errno of the read that failed; 0 while lines were read or input
  // simply ended.
  virtual int failure() const = 0;

  // The line just read was refused (an invalid choice or amount, whose
  // message is on the screen): the lines typed ahead of it and not read
  // yet are dropped, so that none lands in the wrong field.
  virtual void refused() {}

  // A listing is being written, until listed(): a Ctrl-C now stops it, and
  // the front end drops the blocks that follow.
  virtual void listing() {}

  // The listing's last block has been written, or dropped; `lineGoesOn`:
  // the line that asked for it holds more. True when a Ctrl-C stopped it:
  // the reads then drop the rest of that line, which the front end counted
  // with the lines typed ahead that it dropped.
  virtual bool listed(bool /*lineGoesOn*/) { return false; }

  // Whether the lines come from here; where standard input is no terminal
  // but standard output is, a front end may only write the screen.
  virtual bool readsLines() const { return true; }

  // Where the output's blocks go; false on a failure, with errno saying
  // why.
  virtual bool write(std::string_view block) {
    return writeStandardOutput(block);
  }
};

#endif
