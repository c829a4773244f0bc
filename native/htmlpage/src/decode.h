// Page bytes to UTF-8, for the reader: charset labels as browsers map them,
// the UTF-8 check, and a decoder that turns bad bytes into U+FFFD.
#pragma once

#include <cstddef>
#include <memory>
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

// True when the bytes are UTF-8 throughout, NUL bytes aside.
bool is_utf8(std::string_view bytes);

// Decodes page bytes from a charset (as charset_of_label gives it) into
// UTF-8, piece by piece. Each maximal run of bytes that forms no character,
// and each NUL byte (no character of a page), becomes one U+FFFD.
class Decoder {
 public:
  static constexpr size_t kPiece = 64 * 1024;

  Decoder(std::string_view bytes, const std::string& charset);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // The next piece, of whole characters (about kPiece bytes at most); empty
  // at the end. Valid until the next call.
  std::string_view next();

 private:
  enum class Kind { Utf8, Windows1252, Iconv };
  std::string_view next_utf8();
  std::string_view next_windows_1252();
  std::string_view next_iconv();

  std::string_view rest_;
  Kind kind_;
  std::string out_;
  struct Iconv;
  std::unique_ptr<Iconv> iconv_;
};

}  // namespace brenk::html::detail
