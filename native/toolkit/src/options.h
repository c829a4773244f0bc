// How the toolkit reads the options of windows, elements, pop-ups and
// updates: one set of rules for the front and the Qt back end.
//
// Each option is read as the kind of value it takes:
//   text    a text
//   flag    true or false; a whole number counts as true unless it is 0
//   number  a number; true and false count as 1 and 0; a text counts when
//           it is a finite number in full, blanks around it aside ("12",
//           "-0.5", "1e3"); any other text ("12abc", "") is refused with
//           ToolkitError, never read in part
//   pair    a Pair, or one whole number n for (n, n)
//   size    a Pair (characters x lines), or one whole number n for n
//           characters on one line
//   pad     a Pad, a Pair (x, y) for x at the left and right and y at the
//           top and bottom, or one whole number for all four sides
// A missing option, an empty value (None) and a value of another kind read
// as not given, and the element keeps its default.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "brenk/toolkit.h"

#pragma GCC visibility push(default)

namespace brenk::tk::detail {

// The value of the option `name` (the first, should it be given twice), or
// null when there is none.
const Value* find_option(const Options& options, std::string_view name);

// The rules on one value; null is an option not given. `name` is the
// option's, for the refusal's message.
std::optional<std::string> text_of(const Value* value);
bool flag_of(const Value* value, bool otherwise = false);
std::optional<double> number_of(const Value* value, std::string_view name);
std::optional<Pair> pair_of(const Value* value);
std::optional<Pair> size_of(const Value* value);
std::optional<Pad> pad_of(const Value* value);

// The rules on the options of one list, by name.
class OptionReader {
 public:
  explicit OptionReader(const Options& options) : options_(options) {}

  const Value* find(std::string_view name) const { return find_option(options_, name); }
  std::optional<std::string> text(std::string_view name) const { return text_of(find(name)); }
  bool flag(std::string_view name, bool otherwise = false) const { return flag_of(find(name), otherwise); }
  std::optional<double> number(std::string_view name) const { return number_of(find(name), name); }
  std::optional<Pair> pair(std::string_view name) const { return pair_of(find(name)); }
  std::optional<Pair> size(std::string_view name) const { return size_of(find(name)); }
  std::optional<Pad> pad(std::string_view name) const { return pad_of(find(name)); }

 private:
  const Options& options_;
};

}  // namespace brenk::tk::detail

#pragma GCC visibility pop
