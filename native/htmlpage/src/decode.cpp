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

// Cuts a run of whole UTF-8 characters into pieces of at most kPiece bytes.
bool pieces(std::string_view run, const Sink& sink) {
  while (!run.empty()) {
    size_t n = std::min(run.size(), kPiece);
    while (n < run.size() && n > 0 && (static_cast<unsigned char>(run[n]) & 0xC0) == 0x80) --n;
    if (!sink(run.substr(0, n))) return false;
    run.remove_prefix(n);
  }
  return true;
}

void decode_utf8(std::string_view bytes, const Sink& sink) {
  while (!bytes.empty()) {
    size_t good = valid_utf8_length(bytes);
    if (!pieces(bytes.substr(0, good), sink)) return;
    bytes.remove_prefix(good);
    if (bytes.empty()) return;
    size_t bad = 1;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    utf8_char(p, p + bytes.size(), bad);
    if (!sink(kReplacement)) return;
    bytes.remove_prefix(bad);
  }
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

void decode_windows_1252(std::string_view bytes, const Sink& sink) {
  std::string out;
  out.reserve(kPiece);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    append_utf8(out, b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : b);
    if (out.size() + 3 > kPiece) {
      if (!sink(out)) return;
      out.clear();
    }
  }
  if (!out.empty()) sink(out);
}

class Iconv {
 public:
  explicit Iconv(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

void decode_iconv(std::string_view bytes, const std::string& charset, const Sink& sink) {
  Iconv cd(charset);
  if (!cd.ok()) return decode_windows_1252(bytes, sink);  // charset_of_label checked it; not reached
  std::string out(kPiece, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  size_t used = 0;
  auto flush = [&] {
    bool go = used == 0 || sink(std::string_view(out.data(), used));
    used = 0;
    return go;
  };
  while (in_left > 0) {
    char* to = out.data() + used;
    size_t room = out.size() - used;
    size_t rc = iconv(cd.get(), &in, &in_left, &to, &room);
    used = out.size() - room;
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      if (!flush()) return;
      continue;
    }
    if (errno != EILSEQ && errno != EINVAL) throw std::bad_alloc();
    // A byte that starts no character (EILSEQ), or a character cut short
    // at the end (EINVAL): one U+FFFD, and read on after that byte.
    if (out.size() - used < kReplacement.size() && !flush()) return;
    std::memcpy(out.data() + used, kReplacement.data(), kReplacement.size());
    used += kReplacement.size();
    if (errno == EINVAL) break;
    ++in;
    --in_left;
  }
  flush();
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
  if (name.find('/') != std::string::npos || !Iconv(name).ok()) return std::nullopt;  // "/" would pick iconv options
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

size_t valid_utf8_length(std::string_view bytes) {
  const auto* start = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* p = start;
  const auto* end = start + bytes.size();
  while (p < end) {
    // Eight ASCII bytes at a time: most of a page is markup.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p == end) break;
    size_t bad = 0;
    size_t n = utf8_char(p, end, bad);
    if (n == 0) break;
    p += n;
  }
  return static_cast<size_t>(p - start);
}

void decode(std::string_view bytes, const std::string& charset, const Sink& sink) {
  if (charset == kUtf8) return decode_utf8(bytes, sink);
  if (charset == kWindows1252) return decode_windows_1252(bytes, sink);
  decode_iconv(bytes, charset, sink);
}

}  // namespace brenk::html::detail
