// Page bytes to UTF-8, for the reader: charset labels as browsers map them,
// the UTF-8 check, and decoding that turns bad bytes into U+FFFD.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brenk::html::detail {

inline constexpr std::string_view kUtf8 = "UTF-8";
inline constexpr std::string_view kWindows1252 = "WINDOWS-1252";

// The charset a byte-order mark names, and the mark's length.
struct ByteOrderMark {
  std::string charset;
  size_t length;
};
std::optional<ByteOrderMark> byte_order_mark(std::string_view bytes);

// A label as a page writes it ("utf8", "ISO-8859-1", " Shift_JIS") turned
// into the charset to decode with: kUtf8, kWindows1252 or a name iconv
// knows; none when the label names nothing this system can decode.
std::optional<std::string> charset_of_label(std::string_view label);

// The charset named in a Content-Type text ("text/html; charset=utf-8").
std::optional<std::string_view> charset_in_content_type(std::string_view content);

// Bytes from the start that are valid UTF-8 (whole characters only).
size_t valid_utf8_length(std::string_view bytes);

// Decodes `bytes` from `charset` (as charset_of_label gives it), handing
// UTF-8 to `sink` in pieces of whole characters, each at most kPiece bytes.
// Each maximal run of bytes that does not form a character becomes one
// U+FFFD. Stops early when `sink` answers false.
inline constexpr size_t kPiece = 64 * 1024;
using Sink = std::function<bool(std::string_view)>;
void decode(std::string_view bytes, const std::string& charset, const Sink& sink);

}  // namespace brenk::html::detail
