#include "decode.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace brenk::html::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

// Length of the character that starts `p`, or 0 when the bytes there do not
// form one; `bad` then gets the length of the longest start of a character
// (at least 1), which stands for one U+FFFD.
size_t utf8_char(const unsigned char* p, const unsigned char* end, size_t& bad) {
  unsigned char c = p[0];
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  size_t i = 1;
  for (; i < need && p + i < end; ++i) {
    unsigned char b = p[i];
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
  }
  if (i == need) return need;
  bad = i;
  return 0;
}

// windows-1252 as browsers read it: 0x80-0x9F by this table (the five bytes
// the code page leaves free stand for the control characters of their
// value), every other byte for the character of its value.
constexpr std::array<uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::optional<ByteOrderMark> byte_order_mark(std::string_view b) {
  if (b.substr(0, 3) == "\xEF\xBB\xBF") return ByteOrderMark{std::string(kUtf8), 3};
  if (b.substr(0, 2) == "\xFF\xFE") return ByteOrderMark{"UTF-16LE", 2};
  if (b.substr(0, 2) == "\xFE\xFF") return ByteOrderMark{"UTF-16BE", 2};
  return std::nullopt;
}

std::optional<std::string> charset_of_label(std::string_view label) {
  std::string l = lower(trim(label));
  if (l.empty()) return std::nullopt;
  if (one_of(l, {"utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "x-unicode20utf8"}))
    return std::string(kUtf8);
  // A page that reached us as bytes of an ASCII-based charset cannot be
  // UTF-16 whatever it says: browsers read it as UTF-8.
  if (one_of(l, {"utf-16", "utf-16le", "utf-16be", "unicode", "unicodefffe", "ucs-2", "csunicode",
                 "iso-10646-ucs-2", "unicodefeff"}))
    return std::string(kUtf8);
  if (one_of(l, {"windows-1252", "x-cp1252", "cp1252", "iso-8859-1", "iso8859-1", "iso88591", "iso_8859-1",
                 "iso_8859-1:1987", "latin1", "l1", "cp819", "ibm819", "csisolatin1", "iso-ir-100",
                 "us-ascii", "ascii", "ansi_x3.4-1968", "x-user-defined"}))
    return std::string(kWindows1252);
  std::string name;
  for (char c : l) name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  if (name.find('/') != std::string::npos) return std::nullopt;  // "//" would pick iconv options
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  iconv_close(cd);
  return name;
}

std::optional<std::string_view> charset_in_content_type(std::string_view content) {
  // "charset", blanks, "=", blanks, then the value: quoted, or up to a
  // blank or ";".
  size_t from = 0;
  for (;;) {
    size_t at = lower(content).find("charset", from);
    if (at == std::string::npos) return std::nullopt;
    std::string_view rest = content.substr(at + 7);
    while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=') {
      from = at + 7;
      continue;
    }
    rest.remove_prefix(1);
    while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
      size_t close = rest.find(rest.front(), 1);
      if (close == std::string_view::npos) return std::nullopt;
      return rest.substr(1, close - 1);
    }
    size_t end = 0;
    while (end < rest.size() && !is_blank(rest[end]) && rest[end] != ';') ++end;
    if (end == 0) return std::nullopt;
    return rest.substr(0, end);
  }
}

namespace {

// Bytes from the start that are whole UTF-8 characters other than NUL.
size_t valid_utf8_length(std::string_view bytes) {
  const auto* start = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* p = start;
  const auto* end = start + bytes.size();
  while (p < end) {
    // Eight ASCII bytes at a time, none of them NUL: most of a page is markup.
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if ((w | ((w - 0x0101010101010101ULL) & ~w)) & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p == end || *p == 0) break;
    size_t bad = 0;
    size_t n = utf8_char(p, end, bad);
    if (n == 0) break;
    p += n;
  }
  return static_cast<size_t>(p - start);
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    bytes.remove_prefix(valid_utf8_length(bytes));
    if (!bytes.empty() && bytes.front() != '\0') return false;
    if (!bytes.empty()) bytes.remove_prefix(1);
  }
  return true;
}

struct Decoder::Iconv {
  explicit Iconv(const std::string& from) : cd(iconv_open("UTF-8", from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
  iconv_t cd;
};

Decoder::Decoder(std::string_view bytes, const std::string& charset) : rest_(bytes) {
  if (charset == kUtf8) {
    kind_ = Kind::Utf8;
  } else if (charset == kWindows1252) {
    kind_ = Kind::Windows1252;
  } else {
    kind_ = Kind::Iconv;
    iconv_ = std::make_unique<Iconv>(charset);
    if (!iconv_->ok()) {  // charset_of_label knew it; should iconv forget it, read as undeclared
      iconv_.reset();
      kind_ = is_utf8(bytes) ? Kind::Utf8 : Kind::Windows1252;
    }
  }
}

Decoder::~Decoder() = default;

std::string_view Decoder::next() {
  std::string_view piece;
  // A stateful charset may turn bytes into no character (a shift sequence).
  while (piece.empty() && !rest_.empty()) {
    switch (kind_) {
      case Kind::Utf8: piece = next_utf8(); break;
      case Kind::Windows1252: piece = next_windows_1252(); break;
      case Kind::Iconv: piece = next_iconv(); break;
    }
  }
  return piece;
}

std::string_view Decoder::next_utf8() {
  // A look three bytes past the piece, so a character across its end counts.
  size_t good = valid_utf8_length(rest_.substr(0, kPiece + 3));
  if (good > kPiece) {
    good = kPiece;
    while ((static_cast<unsigned char>(rest_[good]) & 0xC0) == 0x80) --good;
  }
  if (good > 0) {
    std::string_view piece = rest_.substr(0, good);
    rest_.remove_prefix(good);
    return piece;
  }
  size_t bad = 1;
  const auto* p = reinterpret_cast<const unsigned char*>(rest_.data());
  if (*p != 0) utf8_char(p, p + rest_.size(), bad);
  rest_.remove_prefix(bad);
  return kReplacement;
}

std::string_view Decoder::next_windows_1252() {
  out_.clear();
  size_t n = std::min(rest_.size(), kPiece / 3);
  for (char ch : rest_.substr(0, n)) {
    auto b = static_cast<unsigned char>(ch);
    if (b == 0)
      out_ += kReplacement;
    else
      append_utf8(out_, b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : b);
  }
  rest_.remove_prefix(n);
  return out_;
}

std::string_view Decoder::next_iconv() {
  out_.resize(kPiece);
  char* in = const_cast<char*>(rest_.data());
  size_t in_left = rest_.size();
  char* to = out_.data();
  size_t room = out_.size();
  while (in_left > 0) {
    if (iconv(iconv_->cd, &in, &in_left, &to, &room) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) break;
    if (errno != EILSEQ && errno != EINVAL) throw std::bad_alloc();
    // A byte that starts no character (EILSEQ), or a character cut short at
    // the end (EINVAL): one U+FFFD for it, and read on after it.
    if (room < kReplacement.size()) break;
    std::memcpy(to, kReplacement.data(), kReplacement.size());
    to += kReplacement.size();
    room -= kReplacement.size();
    if (errno == EINVAL) {
      in += in_left;
      in_left = 0;
    } else {
      ++in;
      --in_left;
    }
  }
  out_.resize(out_.size() - room);
  rest_.remove_prefix(rest_.size() - in_left);
  // NUL comes out of iconv as NUL: it is no character of a page either.
  for (size_t at = out_.find('\0'); at != std::string::npos; at = out_.find('\0', at + kReplacement.size()))
    out_.replace(at, 1, kReplacement);
  return out_;
}

}  // namespace brenk::html::detail
