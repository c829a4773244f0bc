// The toolkit's one reader of option values (options.h).
#include "options.h"

#include <charconv>
#include <cmath>

namespace brenk::tk::detail {

namespace {
// A text that is a finite number in full, blanks around it aside.
std::optional<double> number_in(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return std::nullopt;
  // The text has a non-blank character by now, so the search from the end finds one too: " 12 "
  // gives first 1 and last 2, hence a length of 2.
  text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  double number = 0;
  // from_chars ignores the locale and stops at the first character that does not fit, so "12abc"
  // ends at the "a" and fails the comparison with the text's end. It also parses "inf" and "nan",
  // which is why finiteness is tested separately.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) return std::nullopt;
  return number;
}
}  // namespace

const Value* find_option(const Options& options, std::string_view name) {
  for (const auto& [n, v] : options)
    if (n == name) return &v;
  return nullptr;
}

std::optional<std::string> text_of(const Value* value) {
  if (auto text = value ? std::get_if<std::string>(value) : nullptr) return *text;
  return std::nullopt;
}

// A decimal number or a text gives `otherwise`, even 1.0 or "true".
bool flag_of(const Value* value, bool otherwise) {
  if (!value) return otherwise;
  if (auto flag = std::get_if<bool>(value)) return *flag;
  if (auto whole = std::get_if<long long>(value)) return *whole != 0;
  return otherwise;
}

std::optional<double> number_of(const Value* value, std::string_view name) {
  if (!value) return std::nullopt;
  if (auto number = std::get_if<double>(value)) return *number;
  if (auto whole = std::get_if<long long>(value)) return static_cast<double>(*whole);
  if (auto flag = std::get_if<bool>(value)) return *flag ? 1.0 : 0.0;
  if (auto text = std::get_if<std::string>(value)) {
    if (auto number = number_in(*text)) return number;
    throw ToolkitError("la opción \"" + std::string(name) + "\" no es un número: \"" + *text + "\"");
  }
  return std::nullopt;
}

std::optional<Pair> pair_of(const Value* value) {
  if (!value) return std::nullopt;
  if (auto pair = std::get_if<Pair>(value)) return *pair;
  if (auto whole = std::get_if<long long>(value)) return Pair{static_cast<int>(*whole), static_cast<int>(*whole)};
  return std::nullopt;
}

std::optional<Pair> size_of(const Value* value) {
  // The whole number has to be caught before pair_of sees it, which would turn 20 into (20, 20)
  // instead of (20, 1).
  if (auto whole = value ? std::get_if<long long>(value) : nullptr) return Pair{static_cast<int>(*whole), 1};
  return pair_of(value);
}

std::optional<Pad> pad_of(const Value* value) {
  if (auto pad = value ? std::get_if<Pad>(value) : nullptr) return *pad;
  // The pad's order is left, right, top, bottom, so (5, 3) becomes 5, 5, 3, 3. A whole number 4
  // arrives from pair_of as (4, 4) and so fills all four sides.
  if (auto pair = pair_of(value)) return Pad{pair->a, pair->a, pair->b, pair->b};
  return std::nullopt;
}

}  // namespace brenk::tk::detail
