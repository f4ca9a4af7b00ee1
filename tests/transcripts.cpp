// The transcript table's cases (see transcripts.hpp).
#include "transcripts.hpp"

#include <string_view>

#include "screens.hpp"

namespace transcripts {
namespace {

using namespace screens;
using namespace std::string_view_literals;

// One entry with the given amount, then its listing and the total.
Transcript amountCase(const std::string& name, const std::string& typed,
                      const std::string& listedAs, const std::string& totalAs) {
  // Input and screen must stay in step: the menu comes once before each of the choices 1, 2, 3 and
  // 4, and `typed` is the third line, where the amount is asked for. The listing and the total are
  // given apart because they can differ: "-0" is listed as "-0" but totalled as "0". With
  // "12.345678" both show six significant digits, "12.3457". An amount that is refused does not
  // fit here, since the prompt would come again and "d" would be read as the next amount.
  return {name, lines({"1", "x", typed, "d", "t", "2", "3", "4"}),
          menu + entry + menu + listed("x", listedAs, "d", "t") + menu +
              total(totalAs) + menu + exiting};
}

// Gives `text` joined to itself `times` times, and an empty string for zero or less. The count has
// to match the refused lines in the input: eight unreadable amounts from "abc 7" to "." give eight
// pairs of message and new prompt after the first prompt, and then "5" is accepted.
std::string repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) {
    repeated += text;
  }
  return repeated;
}

// One entry of texts beyond ASCII, listed and totalled. In UTF-16 the type's
// U+0D0A, U+1A00 and U+011A hold the bytes 0D 0A and 1A, which Windows' text
// mode would take for a line end and the end of input; it ends with a
// byte-order mark, which within the input is text.
Transcript nonAsciiEntry(const std::string& name, Encoding encoding) {
  const std::string description = "Caf\xc3\xa9 \xf0\x9f\x8d\x95";
  const std::string type = "\xe0\xb4\x8a\xe1\xa8\x80\xc4\x9a \xef\xbb\xbf";
  return {name,
          lines({"1", description, "-12.5", "2026-01-02", type, "2", "3", "4"}),
          menu + entry + menu +
              listed(description, "-12.5", "2026-01-02", type) + menu +
              total("-12.5") + menu + exiting,
          0, encoding};
}

// A description that fills more than a block of UTF-16, so that a
// surrogate pair is cut between two blocks.
Transcript longUtf16Entry() {
  const std::string description = "x" + repeat("\xf0\x9f\x8d\x95", 1100);
  return {
      "utf16_text_longer_than_a_block",
      lines({"1", description, "1", "d", "t", "2", "4"}),
      menu + entry + menu + listed(description, "1", "d", "t") + menu + exiting,
      0, Encoding::utf16LittleEndian};
}

}  // namespace

std::vector<Transcript> sessions() {
  return {
      {"entry_is_listed_and_totalled",
       lines(
           {"1", "Groceries", "-42.5", "yesterday", "Expense", "2", "3", "4"}),
       menu + entry + menu +
           listed("Groceries", "-42.5", "yesterday", "Expense") + menu +
           total("-42.5") + menu + exiting},
      {"empty_ledger_lists_nothing_and_totals_zero", lines({"2", "3", "4"}),
       menu + menu + total("0") + menu + exiting},
      {"choices_on_one_line_run_in_turn", "2 3 4\n",
       menu + menu + total("0") + menu + exiting},
      {"description_typed_on_the_choice_line",
       lines({"1 Rent, March", "-900", "2026-12-01", "Expense", "2", "4"}),
       menu + entry + menu +
           listed("Rent, March", "-900", "2026-12-01", "Expense") + menu +
           exiting},
      {"empty_texts_are_stored", lines({"1", "", "0", "", "", "2", "4"}),
       menu + entry + menu + listed("", "0", "", "") + menu + exiting},
      {"date_taken_from_the_rest_of_the_amount_line",
       lines({"1", "Lunch", "12.50 extra", "Income", "1", "x", "12abc", "t",
              "2", "4"}),
       menu + entry + menu + entry + menu +
           listed("Lunch", "12.5", "extra", "Income") +
           listed("x", "12", "bc", "t") + menu + exiting},
      {"blank_lines_before_the_amount_are_passed_over",
       lines({"1", "x", "", " \t", "  7", "d", "t", "2", "4"}),
       menu + entry + menu + listed("x", "7", "d", "t") + menu + exiting},
      {"texts_kept_exactly_as_typed",
       lines({"1", "  Rent, flat 3  ", "-1000", "next Friday", "bills ", "2",
              "4"}),
       menu + entry + menu +
           listed("  Rent, flat 3  ", "-1000", "next Friday", "bills ") + menu +
           exiting},
      // NUL, a carriage return with no line feed after it, and bytes that
      // are not UTF-8: a stray continuation byte, an overlong form, a
      // surrogate, a cut sequence.
      {"nul_and_invalid_utf8_kept_as_typed",
       lines({"1", "a\0\rb"sv, "-3", "\x80\0\xc0\xaf"sv,
              "\0\xed\xa0\x80\xe2\x82"sv, "2", "4"}),
       menu + entry + menu +
           listed("a\0\rb"sv, "-3", "\x80\0\xc0\xaf"sv,
                  "\0\xed\xa0\x80\xe2\x82"sv) +
           menu + exiting},
      {"identical_entries_list_twice_in_order",
       lines({"1", "a", "1", "d", "t", "1", "b", "2", "d", "t", "1", "a", "1",
              "d", "t", "2", "4"}),
       menu + entry + menu + entry + menu + entry + menu +
           listed("a", "1", "d", "t") + listed("b", "2", "d", "t") +
           listed("a", "1", "d", "t") + menu + exiting},
      {"type_does_not_change_the_sign",
       lines({"1", "Salary", "100", "2026-01-01", "Income", "1", "Food", "40",
              "2026-01-02", "Expense", "3", "4"}),
       menu + entry + menu + entry + menu + total("140") + menu + exiting},
      {"total_hides_the_rounding_of_doubles",
       lines({"1", "a", "0.1", "d", "t", "1", "b", "0.2", "d", "t", "3", "4"}),
       menu + entry + menu + entry + menu + total("0.3") + menu + exiting},
      {"total_beyond_the_double_range_is_inf",
       lines({"1", "a", "1e308", "d", "t", "1", "b", "1e308", "d", "t", "2",
              "3", "4"}),
       menu + entry + menu + entry + menu + listed("a", "1e+308", "d", "t") +
           listed("b", "1e+308", "d", "t") + menu + total("inf") + menu +
           exiting},
      amountCase("six_significant_digits", "12.345678", "12.3457", "12.3457"),
      amountCase("negative_amount", "-200.5", "-200.5", "-200.5"),
      amountCase("small_amount_in_exponent_form", "0.00001", "1e-05", "1e-05"),
      amountCase("smallest_fixed_amount", "0.0001", "0.0001", "0.0001"),
      amountCase("one_million_in_exponent_form", "1000000", "1e+06", "1e+06"),
      amountCase("millions_in_exponent_form", "2500000", "2.5e+06", "2.5e+06"),
      amountCase("largest_fixed_amount", "123456", "123456", "123456"),
      amountCase("rounding_up_to_a_million", "999999.5", "1e+06", "1e+06"),
      amountCase("typed_with_an_exponent", "1E3", "1000", "1000"),
      amountCase("typed_with_a_plus_sign", "+5", "5", "5"),
      amountCase("typed_without_leading_digit", ".5", "0.5", "0.5"),
      amountCase("typed_with_trailing_point", "5.", "5", "5"),
      amountCase("below_the_double_range_is_zero", "1e-400", "0", "0"),
      amountCase("negative_zero_lists_as_typed_and_totals_zero", "-0", "-0",
                 "0"),
      {"numbers_outside_the_menu", lines({"0", "5", "-1", "2147483647", "4"}),
       menu + invalidChoice + menu + invalidChoice + menu + invalidChoice +
           menu + invalidChoice + menu + exiting},
      {"choices_too_large_for_an_int",
       lines({"2147483648", "-2147483649", "99999999999999999999", "3", "4"}),
       menu + invalidChoice + menu + invalidChoice + menu + invalidChoice +
           menu + total("0") + menu + exiting},
      {"unreadable_choice_drops_the_rest_of_its_line",
       lines({"abc 3", "x3", "3", "4"}),
       menu + invalidChoice + menu + invalidChoice + menu + total("0") + menu +
           exiting},
      {"text_after_a_choice_is_read_next", lines({"3x", "4"}),
       menu + total("0") + menu + invalidChoice + menu + exiting},
      {"signed_and_zero_padded_choices", lines({"+3 03", "+4"}),
       menu + total("0") + menu + total("0") + menu + exiting},
      {"unreadable_amounts_are_asked_again",
       lines({"1", "x", "abc 7", "1e999", "-1e999", "-", "nan", "inf", "1e",
              ".", "5", "d", "t", "2", "4"}),
       menu + askDescription + askAmount +
           repeat(invalidAmount + askAmount, 8) + askDate + askType + menu +
           listed("x", "5", "d", "t") + menu + exiting},
      // The end of input ends the session wherever it comes.
      {"no_input", "", menu + exiting},
      {"only_blanks_and_line_ends", " \n\n\t", menu + exiting},
      {"unreadable_choice_last", "abc", menu + invalidChoice + menu + exiting},
      {"ends_before_the_description", "1", menu + askDescription + exiting},
      {"ends_after_the_choice_line", "1\n", menu + askDescription + exiting},
      {"ends_before_the_amount", "1\nRent\n \n",
       menu + askDescription + askAmount + exiting},
      {"ends_after_an_unreadable_amount", "1\nRent\nabc",
       menu + askDescription + askAmount + invalidAmount + askAmount + exiting},
      {"ends_after_the_amount", "1\nRent\n5",
       menu + askDescription + askAmount + askDate + exiting},
      {"ends_before_the_date", "1\nRent\n5\n",
       menu + askDescription + askAmount + askDate + exiting},
      {"ends_before_the_type", "1\nRent\n5\nd\n", menu + entry + exiting},
      {"last_command_without_a_line_end", "1\nRent\n5\nd\nt\n3",
       menu + entry + menu + total("5") + menu + exiting},
      {"exit_without_a_line_end", "4", menu + exiting},
      // A file as Windows tools save it reads as the same file without its
      // byte-order mark. Other first bytes are read as typed.
      nonAsciiEntry("texts_beyond_ascii", Encoding::asTyped),
      nonAsciiEntry("texts_beyond_ascii_after_a_utf8_mark",
                    Encoding::utf8WithMark),
      nonAsciiEntry("texts_beyond_ascii_in_utf16_le",
                    Encoding::utf16LittleEndian),
      nonAsciiEntry("texts_beyond_ascii_in_utf16_be", Encoding::utf16BigEndian),
      longUtf16Entry(),
      // A low surrogate alone, and a high one that a line end follows.
      {"utf16_lone_surrogates_are_replaced",
       lines({"1", "\xed\xb0\x80x\xed\xa0\x80", "1", "\xed\xa0\x80", "t", "2",
              "4"}),
       menu + entry + menu +
           listed("\xef\xbf\xbdx\xef\xbf\xbd", "1", "\xef\xbf\xbd", "t") +
           menu + exiting,
       0, Encoding::utf16BigEndian},
      {"first_bytes_that_only_begin_a_mark", lines({"\xef\xbb", "\xff 3", "4"}),
       menu + invalidChoice + menu + invalidChoice + menu + exiting},
      {"empty_first_line", lines({"", "3", "4"}),
       menu + total("0") + menu + exiting},
  };
}

std::string encoded(std::string_view typed, Encoding encoding) {
  if (encoding == Encoding::asTyped) {
    return std::string(typed);
  }
  if (encoding == Encoding::utf8WithMark) {
    return "\xef\xbb\xbf" + std::string(typed);
  }
  const bool bigEndian = encoding == Encoding::utf16BigEndian;
  std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";
  const auto put = [&bytes, bigEndian](char32_t unit) {
    const auto high = static_cast<char>(unit >> 8U);
    const auto low = static_cast<char>(unit & 0xffU);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  };
  for (std::size_t i = 0; i < typed.size();) {
    const auto lead = static_cast<unsigned char>(typed[i]);
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xe0 ? 2
                               : lead < 0xf0 ? 3
                                             : 4;
    char32_t code = length == 1 ? lead : lead & (0x7fU >> length);
    for (std::size_t k = 1; k < length; ++k) {
      code = code << 6U | (static_cast<unsigned char>(typed[i + k]) & 0x3fU);
    }
    i += length;
    if (code >= 0x10000) {
      put(0xd800 + ((code - 0x10000) >> 10U));
      put(0xdc00 + (code & 0x3ffU));
    } else {
      put(code);
    }
  }
  return bytes;
}

}  // namespace transcripts
