#include "wire/json_wire.h"

#include <utf8proc.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <type_traits>
#include <vector>

#include "common/ascii_text.h"

namespace tw::wire {
namespace {

// Deeper input is refused rather than risking memory or time on it.
constexpr std::size_t kMaxNestingDepth = 10'000;

using Byte = unsigned char;

// Bytes a string literal can carry unchanged: printable ASCII other than the
// two that end or escape a literal and the three that are unsafe in HTML.
constexpr std::array<bool, 256> kCopiedInWireString = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x80; ++c) table[c] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) table[static_cast<Byte>(c)] = false;
  return table;
}();

// Bytes a decoded string takes over unchanged.
constexpr std::array<bool, 256> kCopiedWhenDecoding = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x80; ++c) table[c] = true;
  table['"'] = false;
  table['\\'] = false;
  return table;
}();

constexpr std::array<signed char, 256> kHexValue = [] {
  std::array<signed char, 256> table{};
  for (auto& v : table) v = -1;
  for (int c = 0; c < 10; ++c) table['0' + c] = static_cast<signed char>(c);
  for (int c = 0; c < 6; ++c) {
    table['a' + c] = static_cast<signed char>(10 + c);
    table['A' + c] = static_cast<signed char>(10 + c);
  }
  return table;
}();

// Steps over the bytes a wire string carries unchanged, eight at a time
// while none of them needs a closer look: plain text is most of a
// workspace, and byte by byte it is most of the time a save takes.
[[gnu::always_inline]] inline const Byte* skipCopiedInWireString(const Byte* p, const Byte* end) {
  static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
#if defined(__SSE2__)
  // Sixteen at a time where the processor has the instructions for it (every
  // x86-64 does): the run between two stops is often shorter than 16 bytes,
  // so one step usually finds it.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i less = _mm_set1_epi8('<');
  const __m128i greater = _mm_set1_epi8('>');
  const __m128i ampersand = _mm_set1_epi8('&');
  // Signed comparison: bytes from 0x80 up count as negative, so "below
  // 0x20" takes in every byte beyond ASCII as well.
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                     _mm_or_si128(_mm_cmpeq_epi8(chunk, less), _mm_cmpeq_epi8(chunk, greater))),
        _mm_or_si128(_mm_cmpeq_epi8(chunk, ampersand), _mm_cmplt_epi8(chunk, space)));
    const int mask = _mm_movemask_epi8(stops);
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  const auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighBits; };
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t stops =
        (word & kHighBits) | ((word - 0x20 * kOnes) & ~word & kHighBits) |
        hasZeroByte(word ^ ('"' * kOnes)) | hasZeroByte(word ^ ('\\' * kOnes)) |
        hasZeroByte(word ^ ('<' * kOnes)) | hasZeroByte(word ^ ('>' * kOnes)) |
        hasZeroByte(word ^ ('&' * kOnes));
    // The lowest flagged byte is exact (borrows only ever flag bytes above
    // a true stop), so it is where the run ends.
    if (stops != 0) return p + std::countr_zero(stops) / 8;
    p += sizeof word;
  }
  while (p != end && kCopiedInWireString[*p]) ++p;
  return p;
}

// Steps over ASCII, eight bytes at a time.
inline const Byte* skipAscii(const Byte* p, const Byte* end) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if ((word & kHighBits) != 0) return p + std::countr_zero(word & kHighBits) / 8;
    p += sizeof word;
  }
  while (p != end && *p < 0x80) ++p;
  return p;
}

constexpr std::string_view kReplacementEscape = "\\ufffd";
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

bool isWhitespace(Byte c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool isDigit(Byte c) { return c >= '0' && c <= '9'; }

struct Utf8Step {
  std::size_t length;
  bool valid;
};

// The well-formed sequence at `p`, or its maximal invalid subpart: the unit
// that decoders replace with one U+FFFD, so our output matches theirs.
Utf8Step utf8Step(const Byte* p, const Byte* end) {
  const Byte lead = p[0];
  if (lead < 0x80) return {1, true};
  std::size_t trailing;
  Byte low = 0x80;
  Byte high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
  } else if (lead == 0xE0) {
    trailing = 2;
    low = 0xA0;  // shorter forms are overlong
  } else if (lead == 0xED) {
    trailing = 2;
    high = 0x9F;  // above are UTF-16 surrogates
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    trailing = 2;
  } else if (lead == 0xF0) {
    trailing = 3;
    low = 0x90;  // shorter forms are overlong
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    trailing = 3;
  } else if (lead == 0xF4) {
    trailing = 3;
    high = 0x8F;  // above is beyond U+10FFFF
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i <= trailing; ++i) {
    if (p + i == end || p[i] < low || p[i] > high) return {i, false};
    low = 0x80;
    high = 0xBF;
  }
  return {trailing + 1, true};
}

bool isLineOrParagraphSeparator(const Byte* p, std::size_t length) {
  return length == 3 && p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9);
}

void appendUnicodeEscape(std::string& out, unsigned code) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  const char escape[6] = {'\\', 'u', kHexDigits[(code >> 12) & 0xF], kHexDigits[(code >> 8) & 0xF],
                          kHexDigits[(code >> 4) & 0xF], kHexDigits[code & 0xF]};
  out.append(escape, sizeof escape);
}

// One ASCII byte that kCopiedInWireString does not let through.
void appendEscapedAscii(std::string& out, Byte c) {
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: appendUnicodeEscape(out, c); break;
  }
}

void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Finite doubles in the shortest digits that read back to the same value,
// laid out as JavaScript prints numbers, so the page's numbers come back in
// the form the page writes them.
void appendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[40];
  const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(printed.ptr - buffer));
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  const std::size_t exponentAt = text.find('e');
  std::string digits(1, text[0]);
  if (exponentAt > 1) digits.append(text.substr(2, exponentAt - 2));
  std::string_view exponentText = text.substr(exponentAt + 1);
  const bool negativeExponent = exponentText.front() == '-';
  exponentText.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
  if (negativeExponent) exponent = -exponent;

  // value = 0.digits × 10^point
  const int point = exponent + 1;
  const int count = static_cast<int>(digits.size());
  if (count <= point && point <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
  } else if (0 < point && point <= 21) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  } else if (-6 < point && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (count > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    out += std::to_string(exponent < 0 ? -exponent : exponent);
  }
}

template <class Integer>
void appendInteger(std::string& out, Integer value) {
  char buffer[24];
  const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, printed.ptr);
}

void appendScalar(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Type::number_integer: appendInteger(out, value.get<std::int64_t>()); break;
    case Type::number_unsigned: appendInteger(out, value.get<std::uint64_t>()); break;
    case Type::number_float: appendDouble(out, value.get<double>()); break;
    case Type::string: appendString(out, value.get_ref<const std::string&>()); break;
    case Type::object: out += "{}"; break;
    case Type::array: out += "[]"; break;
    // Binary and discarded values have no JSON form.
    case Type::null:
    case Type::binary:
    case Type::discarded: out += "null"; break;
  }
}

// Where the scanner writes: nowhere when it only validates.
struct NoOutput {
  void put(std::string_view) {}
  void put(const Byte*, const Byte*) {}
};

// Writes straight into a string sized ahead: compaction only shrinks text
// apart from escapes, so the input's size is nearly always enough, and the
// per-character bookkeeping of push_back is what makes compaction slow.
// Stretches of the input that follow on one another are kept as one and
// copied once: compact input, as the page sends it, is copied in a few
// large pieces rather than one per string.
class StringOutput {
 public:
  StringOutput(std::string& out, std::size_t expectedBytes) : out_(out), size_(out.size()) {
    out_.resize(size_ + expectedBytes);
    data_ = out_.data();
    capacity_ = out_.size();
  }
  // Gives the string its final length; the sizing slack goes.
  void finish() {
    flush();
    out_.resize(size_);
  }

  // Bytes of the input, written as they stand. Called for every token: the
  // usual case, a token right after the last, stays inline.
  [[gnu::always_inline]] void put(const Byte* begin, const Byte* end) {
    if (begin == pendingEnd_) [[likely]] {
      pendingEnd_ = end;
      return;
    }
    startStretch(begin, end);
  }
  // Text of our own, such as an escape.
  void put(std::string_view text) {
    flush();
    write(text.data(), text.size());
  }

 private:
  [[gnu::noinline]] void startStretch(const Byte* begin, const Byte* end) {
    flush();
    pendingBegin_ = begin;
    pendingEnd_ = end;
  }
  void flush() {
    write(reinterpret_cast<const char*>(pendingBegin_),
          static_cast<std::size_t>(pendingEnd_ - pendingBegin_));
    pendingBegin_ = pendingEnd_ = nullptr;
  }
  void write(const char* text, std::size_t length) {
    if (length == 0) return;
    if (capacity_ - size_ < length) grow(length);
    std::memcpy(data_ + size_, text, length);
    size_ += length;
  }
  void grow(std::size_t atLeast) {
    out_.resize(std::max(capacity_ * 2, size_ + atLeast));
    data_ = out_.data();
    capacity_ = out_.size();
  }

  std::string& out_;
  std::size_t size_;
  std::size_t capacity_ = 0;
  char* data_ = nullptr;
  const Byte* pendingBegin_ = nullptr;
  const Byte* pendingEnd_ = nullptr;
};

std::string quotedByte(Byte c) {
  switch (c) {
    case '\'': return "'\\''";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\t': return "'\\t'";
    default: break;
  }
  if (c >= 0x20 && c < 0x7F) return std::string{'\'', static_cast<char>(c), '\''};
  static constexpr char kHexDigits[] = "0123456789abcdef";
  return std::string{'\'', '\\', 'x', kHexDigits[c >> 4], kHexDigits[c & 0xF], '\''};
}

Error endOfInputError() { return Error("unexpected end of JSON input"); }

// Validates JSON text from a position on, optionally writing its compact
// form. Works with an explicit stack so hostile nesting cannot exhaust the
// call stack. Methods answer false on failure and leave the reason in error.
class Scanner {
 public:
  Scanner(std::string_view text, std::size_t offset)
      : begin_(reinterpret_cast<const Byte*>(text.data())),
        p_(begin_ + offset),
        end_(begin_ + text.size()) {}

  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
  bool atEnd() const { return p_ == end_; }
  Error& error() { return error_; }

  void skipWhitespace() {
    while (p_ != end_ && isWhitespace(*p_)) ++p_;
  }

  // One whole value; `outerDepth` containers are already open around it.
  template <class Out>
  bool value(Out& out, std::size_t outerDepth) {
    std::string open;  // '{' or '[' per container opened here
    for (;;) {
      skipWhitespace();
      if (p_ == end_) return failEnd();
      switch (*p_) {
        case '{':
        case '[': {
          if (outerDepth + open.size() >= kMaxNestingDepth) return failDepth();
          const char opener = static_cast<char>(*p_);
          const char closer = opener == '{' ? '}' : ']';
          out.put(p_, p_ + 1);
          ++p_;
          skipWhitespace();
          if (p_ == end_) return failEnd();
          if (*p_ == closer) {
            out.put(p_, p_ + 1);
            ++p_;
            break;
          }
          open.push_back(opener);
          if (opener == '{' && !memberKey(out)) return false;
          continue;
        }
        case '"':
          if (!string(out)) return false;
          break;
        case 't':
          if (!literal(out, "true")) return false;
          break;
        case 'f':
          if (!literal(out, "false")) return false;
          break;
        case 'n':
          if (!literal(out, "null")) return false;
          break;
        default:
          if (*p_ != '-' && !isDigit(*p_)) return failAt("looking for beginning of value");
          if (!number(out)) return false;
          break;
      }
      // A value is complete: close what ends here, then find the next slot.
      for (;;) {
        if (open.empty()) return true;
        skipWhitespace();
        if (p_ == end_) return failEnd();
        const Byte c = *p_;
        if (open.back() == '{') {
          if (c == ',') {
            out.put(p_, p_ + 1);
            ++p_;
            skipWhitespace();
            if (!memberKey(out)) return false;
            break;
          }
          if (c != '}') return failAt("after object key:value pair");
        } else {
          if (c == ',') {
            out.put(p_, p_ + 1);
            ++p_;
            break;
          }
          if (c != ']') return failAt("after array element");
        }
        out.put(p_, p_ + 1);
        ++p_;
        open.pop_back();
      }
    }
  }

  // A string literal, kept as written apart from the wire escaping of raw
  // "<", ">", "&", U+2028, U+2029 and invalid UTF-8.
  template <class Out>
  bool string(Out& out) {
    const Byte* run = p_;
    ++p_;
    for (;;) {
      p_ = skipCopiedInWireString(p_, end_);
      if (p_ == end_) return failEnd();
      const Byte c = *p_;
      if (c == '"') {
        out.put(run, p_ + 1);
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escapeSequence()) return false;
        continue;
      }
      if (c < 0x20) return failAt("in string literal");
      if (c < 0x80) {  // "<", ">" or "&"
        out.put(run, p_);
        out.put(c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026");
        run = ++p_;
        continue;
      }
      // Two- and three-byte characters whose every continuation byte is
      // allowed (accents, dashes, most scripts) are the common case and are
      // stepped over without the table; the rest, and U+2028 and U+2029,
      // take the full check below.
      if (c >= 0xC2 && c <= 0xDF && end_ - p_ >= 2 && (p_[1] & 0xC0) == 0x80) {
        p_ += 2;
        continue;
      }
      if (c >= 0xE1 && c <= 0xEC && end_ - p_ >= 3 && (p_[1] & 0xC0) == 0x80 &&
          (p_[2] & 0xC0) == 0x80 && !isLineOrParagraphSeparator(p_, 3)) {
        p_ += 3;
        continue;
      }
      const Utf8Step step = utf8Step(p_, end_);
      if (step.valid && !isLineOrParagraphSeparator(p_, step.length)) {
        p_ += step.length;
        continue;
      }
      out.put(run, p_);
      out.put(!step.valid ? kReplacementEscape : p_[2] == 0xA8 ? "\\u2028" : "\\u2029");
      p_ += step.length;
      run = p_;
    }
  }

  // A string literal's text, its wire form going to `out`. Most keys, ids
  // and names are plain ASCII with nothing escaped: their text is the bytes
  // between the quotes and their wire form the literal as it stands, found
  // in one step; `text` views the input then, and `scratch` otherwise.
  template <class Out>
  bool stringText(Out& out, std::string& scratch, std::string_view& text) {
    const Byte* close = skipCopiedInWireString(p_ + 1, end_);
    if (close != end_ && *close == '"') {
      text = std::string_view(reinterpret_cast<const char*>(p_ + 1), static_cast<std::size_t>(close - p_ - 1));
      out.put(p_, close + 1);
      p_ = close + 1;
      return true;
    }
    const Byte* start = p_;
    if (!decodedString(scratch)) return false;
    if constexpr (!std::is_same_v<Out, NoOutput>) {
      // Valid as decoded, so valid as written too.
      const Byte* after = p_;
      p_ = start;
      string(out);
      p_ = after;
    }
    text = scratch;
    return true;
  }

  enum class MemberStep { wanted, objectEnded, failed };

  // From inside an object (`afterMember` once a member was read), steps
  // over every member whose key `wanted` turns down and stops at the first
  // it takes, after its colon, or past the object's end. Most members of a
  // large record are read by no field, and stepping over them here, in one
  // loop, saves handing each back to the reader.
  template <class Out, class Wanted>
  MemberStep nextWantedMember(Out& out, bool afterMember, std::size_t depth, std::string& scratch,
                              std::string_view& key, const Wanted& wanted) {
    for (;;) {
      skipWhitespace();
      if (p_ == end_) return failEnd(), MemberStep::failed;
      if (*p_ == '}') {
        out.put(p_, p_ + 1);
        ++p_;
        return MemberStep::objectEnded;
      }
      if (afterMember) {
        if (*p_ != ',') return failAt("after object key:value pair"), MemberStep::failed;
        out.put(p_, p_ + 1);
        ++p_;
        skipWhitespace();
        if (p_ == end_) return failEnd(), MemberStep::failed;
      }
      if (*p_ != '"') return failAt("looking for beginning of object key string"), MemberStep::failed;
      // Kept apart from `key` until taken: the caller's view lives in
      // memory, and reading it back whole right after writing it in halves
      // stalls the processor on every member.
      std::string_view text;
      if (!stringText(out, scratch, text)) return MemberStep::failed;
      skipWhitespace();
      if (p_ == end_) return failEnd(), MemberStep::failed;
      if (*p_ != ':') return failAt("after object key"), MemberStep::failed;
      out.put(p_, p_ + 1);
      ++p_;
      afterMember = true;
      if (wanted(text)) {
        key = text;
        return MemberStep::wanted;
      }
      if (!value(out, depth)) return MemberStep::failed;
    }
  }

  // A string literal with its escapes resolved. Lone surrogates and invalid
  // UTF-8 become U+FFFD.
  bool decodedString(std::string& target) {
    target.clear();
    ++p_;
    const Byte* run = p_;
    const auto flush = [&] {
      target.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
    };
    for (;;) {
      while (p_ != end_ && kCopiedWhenDecoding[*p_]) ++p_;
      if (p_ == end_) return failEnd();
      const Byte c = *p_;
      if (c == '"') {
        flush();
        ++p_;
        return true;
      }
      if (c == '\\') {
        flush();
        if (!decodeEscape(target)) return false;
        run = p_;
        continue;
      }
      if (c < 0x20) return failAt("in string literal");
      const Utf8Step step = utf8Step(p_, end_);
      if (step.valid) {
        p_ += step.length;
        continue;
      }
      flush();
      target += kReplacementUtf8;
      p_ += step.length;
      run = p_;
    }
  }

  // A number as the JSON grammar allows it, written as it stands.
  template <class Out>
  bool number(Out& out) {
    const Byte* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return failEnd();
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && isDigit(*p_)) ++p_;
    } else {
      return failAt("in numeric literal");
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_) return failEnd();
      if (!isDigit(*p_)) return failAt("after decimal point in numeric literal");
      while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_) return failEnd();
      if (!isDigit(*p_)) return failAt("in exponent of numeric literal");
      while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    out.put(start, p_);
    return true;
  }

  template <class Out>
  bool literal(Out& out, std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (p_ + i == end_) return failEnd();
      if (p_[i] != static_cast<Byte>(word[i])) {
        p_ += i;
        return failAt("in literal " + std::string(word) + " (expecting " +
                      quotedByte(static_cast<Byte>(word[i])) + ")");
      }
    }
    out.put(p_, p_ + word.size());
    p_ += word.size();
    return true;
  }

  bool failAt(std::string_view context) {
    error_ = Error("invalid character " + quotedByte(*p_) + " " + std::string(context));
    return false;
  }
  bool failEnd() {
    error_ = endOfInputError();
    return false;
  }
  bool failDepth() {
    error_ = Error("exceeded max depth");
    return false;
  }

 private:
  // A key string and its colon.
  template <class Out>
  bool memberKey(Out& out) {
    if (p_ == end_) return failEnd();
    if (*p_ != '"') return failAt("looking for beginning of object key string");
    if (!string(out)) return false;
    skipWhitespace();
    if (p_ == end_) return failEnd();
    if (*p_ != ':') return failAt("after object key");
    out.put(p_, p_ + 1);
    ++p_;
    return true;
  }

  // Validates the escape at p_ and steps over it; the text stays as written.
  bool escapeSequence() {
    ++p_;
    if (p_ == end_) return failEnd();
    switch (*p_) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        ++p_;
        return true;
      case 'u': {
        std::uint32_t ignored;
        ++p_;
        return hex4(ignored);
      }
      default:
        return failAt("in string escape code");
    }
  }

  bool decodeEscape(std::string& target) {
    ++p_;
    if (p_ == end_) return failEnd();
    const Byte c = *p_++;
    switch (c) {
      case '"': target.push_back('"'); return true;
      case '\\': target.push_back('\\'); return true;
      case '/': target.push_back('/'); return true;
      case 'b': target.push_back('\b'); return true;
      case 'f': target.push_back('\f'); return true;
      case 'n': target.push_back('\n'); return true;
      case 'r': target.push_back('\r'); return true;
      case 't': target.push_back('\t'); return true;
      case 'u': break;
      default:
        --p_;
        return failAt("in string escape code");
    }
    std::uint32_t code;
    if (!hex4(code)) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      // Only a following low-surrogate escape completes the pair; anything
      // else is read on its own afterwards.
      std::uint32_t low = 0;
      if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' && peekHex4(p_ + 2, low) &&
          low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        p_ += 6;
      } else {
        code = 0xFFFD;
      }
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    appendUtf8(target, code);
    return true;
  }

  bool hex4(std::uint32_t& code) {
    code = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) return failEnd();
      const int digit = kHexValue[*p_];
      if (digit < 0) return failAt("in \\u hexadecimal character escape");
      code = (code << 4) | static_cast<std::uint32_t>(digit);
      ++p_;
    }
    return true;
  }

  static bool peekHex4(const Byte* p, std::uint32_t& code) {
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = kHexValue[p[i]];
      if (digit < 0) return false;
      code = (code << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  const Byte* begin_;
  const Byte* p_;
  const Byte* end_;
  Error error_;
};

std::size_t skipWhitespace(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isWhitespace(static_cast<Byte>(text[pos]))) ++pos;
  return pos;
}

Error invalidCharacter(char c, std::string_view context) {
  return Error("invalid character " + quotedByte(static_cast<Byte>(c)) + " " + std::string(context));
}

std::optional<std::string> caseFolded(std::string_view text) {
  utf8proc_uint8_t* folded = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                   static_cast<utf8proc_ssize_t>(text.size()), &folded, UTF8PROC_CASEFOLD);
  if (length < 0) return std::nullopt;
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(folded, &std::free);
  return std::string(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(length));
}

// Container entries on the cursor's stack.
constexpr char kObjectBeforeFirst = '{';
constexpr char kObjectAfterMember = '}';
constexpr char kArrayBeforeFirst = '[';
constexpr char kArrayAfterElement = ']';

}  // namespace

void appendString(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  const Byte* p = reinterpret_cast<const Byte*>(text.data());
  const Byte* const end = p + text.size();
  const Byte* run = p;
  const auto flush = [&] {
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
  };
  while (p != end) {
    if (kCopiedInWireString[*p]) {
      ++p;
      continue;
    }
    if (*p < 0x80) {
      flush();
      appendEscapedAscii(out, *p);
      run = ++p;
      continue;
    }
    const Utf8Step step = utf8Step(p, end);
    if (step.valid && !isLineOrParagraphSeparator(p, step.length)) {
      p += step.length;
      continue;
    }
    flush();
    out += !step.valid ? kReplacementEscape : p[2] == 0xA8 ? "\\u2028" : "\\u2029";
    p += step.length;
    run = p;
  }
  flush();
  out.push_back('"');
}

void appendAsciiOnly(std::string& out, std::string_view wireJson) {
  out.reserve(out.size() + wireJson.size());
  const Byte* p = reinterpret_cast<const Byte*>(wireJson.data());
  const Byte* const end = p + wireJson.size();
  while (p != end) {
    const Byte* run = p;
    p = skipAscii(p, end);
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    const Utf8Step step = utf8Step(p, end);
    if (!step.valid) {
      out += kReplacementEscape;
      p += step.length;
      continue;
    }
    // The lead byte's payload bits, then six from each byte after it.
    std::uint32_t code = p[0] & (0x7F >> step.length);
    for (std::size_t i = 1; i < step.length; ++i) code = (code << 6) | (p[i] & 0x3F);
    p += step.length;
    if (code < 0x10000) {
      appendUnicodeEscape(out, code);
    } else {
      code -= 0x10000;
      appendUnicodeEscape(out, 0xD800 | (code >> 10));
      appendUnicodeEscape(out, 0xDC00 | (code & 0x3FF));
    }
  }
}

void appendValue(std::string& out, const nlohmann::json& value) {
  // An explicit stack: built values can be nested deeper than is safe to
  // recurse over.
  struct Frame {
    const nlohmann::json* container;
    nlohmann::json::const_iterator next;
    bool first;
  };
  std::vector<Frame> stack;
  const nlohmann::json* current = &value;
  while (current != nullptr) {
    if ((current->is_object() || current->is_array()) && !current->empty()) {
      out.push_back(current->is_object() ? '{' : '[');
      stack.push_back({current, current->cbegin(), true});
    } else {
      appendScalar(out, *current);
    }
    current = nullptr;
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next == frame.container->cend()) {
        out.push_back(frame.container->is_object() ? '}' : ']');
        stack.pop_back();
        continue;
      }
      if (!frame.first) out.push_back(',');
      frame.first = false;
      if (frame.container->is_object()) {
        appendString(out, frame.next.key());
        out.push_back(':');
      }
      current = &*frame.next;
      ++frame.next;
      break;
    }
  }
}

std::string encode(const nlohmann::json& value) {
  std::string out;
  appendValue(out, value);
  return out;
}

Status appendCompacted(std::string& out, std::string_view rawJson) {
  const std::size_t sizeBefore = out.size();
  Scanner scanner(rawJson, 0);
  StringOutput sink(out, rawJson.size() + 16);
  bool ok = scanner.value(sink, 0);
  if (ok) {
    scanner.skipWhitespace();
    if (!scanner.atEnd()) ok = scanner.failAt("after top-level value");
  }
  if (!ok) {
    out.resize(sizeBefore);
    return std::move(scanner.error());
  }
  sink.finish();
  return {};
}

bool keysMatchIgnoringCase(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isAscii(a) && isAscii(b)) return equalsIgnoringAsciiCase(a, b);
  const auto foldedA = caseFolded(a);
  const auto foldedB = caseFolded(b);
  // Text that is not UTF-8 has no letters to fold; the bytes already differ.
  if (!foldedA || !foldedB) return false;
  return *foldedA == *foldedB;
}

class JsonCursor::Echo : public StringOutput {
 public:
  using StringOutput::StringOutput;
};

JsonCursor::JsonCursor(std::string_view text) : text_(text) {}
JsonCursor::~JsonCursor() = default;

void JsonCursor::echoByteBefore(std::size_t at) {
  if (!echo_) return;
  const auto* byte = reinterpret_cast<const Byte*>(text_.data()) + at - 1;
  echo_->put(byte, byte + 1);
}

// Runs one scanning step with the echo as its output, or with none.
template <class Step>
bool JsonCursor::withOutput(Step step) {
  if (echo_) return step(*echo_);
  NoOutput none;
  return step(none);
}

std::size_t JsonCursor::offset() const { return pos_; }

Result<Kind> JsonCursor::peek() {
  pos_ = skipWhitespace(text_, pos_);
  if (pos_ == text_.size()) return endOfInputError();
  const char c = text_[pos_];
  switch (c) {
    case 'n': return Kind::null;
    case 't':
    case 'f': return Kind::boolean;
    case '"': return Kind::string;
    case '[': return Kind::array;
    case '{': return Kind::object;
    default:
      if (c == '-' || isDigit(static_cast<Byte>(c))) return Kind::number;
      return invalidCharacter(c, "looking for beginning of value");
  }
}

namespace {

Status expectKind(Result<Kind> found, Kind wanted, std::string_view name) {
  if (!found) return found.error();
  if (*found != wanted) return Error("expected " + std::string(name));
  return {};
}

}  // namespace

Status JsonCursor::readNull() {
  TW_TRY(expectKind(peek(), Kind::null, "null"));
  Scanner scanner(text_, pos_);
  if (!withOutput([&](auto& out) { return scanner.literal(out, "null"); })) {
    return std::move(scanner.error());
  }
  pos_ = scanner.offset();
  return {};
}

Result<bool> JsonCursor::readBool() {
  TW_TRY(expectKind(peek(), Kind::boolean, "a boolean"));
  const bool value = text_[pos_] == 't';
  Scanner scanner(text_, pos_);
  if (!withOutput([&](auto& out) { return scanner.literal(out, value ? "true" : "false"); })) {
    return std::move(scanner.error());
  }
  pos_ = scanner.offset();
  return value;
}

Result<std::string_view> JsonCursor::readNumber() {
  TW_TRY(expectKind(peek(), Kind::number, "a number"));
  const std::size_t start = pos_;
  Scanner scanner(text_, pos_);
  if (!withOutput([&](auto& out) { return scanner.number(out); })) {
    return std::move(scanner.error());
  }
  pos_ = scanner.offset();
  return text_.substr(start, pos_ - start);
}

Result<std::int64_t> JsonCursor::readInt64() {
  TW_TRY(expectKind(peek(), Kind::number, "an integer"));
  TW_TRY_ASSIGN(auto text, readNumber());
  if (text.find_first_of(".eE") != std::string_view::npos) return Error("expected an integer");
  std::int64_t value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (parsed.ec != std::errc()) return Error("integer out of range");
  return value;
}

Result<std::string> JsonCursor::readString() {
  std::string value;
  TW_TRY(readString(value));
  return value;
}

Status JsonCursor::readString(std::string& target) {
  TW_TRY(expectKind(peek(), Kind::string, "a string"));
  // Decoded apart, so a literal that fails half-way leaves `target` as it was.
  std::string decoded;
  std::string_view text;
  TW_TRY(readStringLiteral(decoded, text));
  if (text.data() == decoded.data()) {
    target = std::move(decoded);
  } else {
    target.assign(text);
  }
  return {};
}

Status JsonCursor::readStringLiteral(std::string& scratch, std::string_view& text) {
  Scanner scanner(text_, pos_);
  if (!withOutput([&](auto& out) { return scanner.stringText(out, scratch, text); })) {
    return std::move(scanner.error());
  }
  pos_ = scanner.offset();
  return {};
}

Status JsonCursor::beginObject() {
  TW_TRY(expectKind(peek(), Kind::object, "an object"));
  if (stack_.size() >= kMaxNestingDepth) return Error("exceeded max depth");
  ++pos_;
  stack_.push_back(kObjectBeforeFirst);
  echoByteBefore(pos_);
  return {};
}

Result<bool> JsonCursor::nextMember(std::string& scratch, std::string_view& key) {
  return nextMember(scratch, key, [](std::string_view) { return true; });
}

Result<bool> JsonCursor::nextMember(std::string& scratch, std::string_view& key,
                                    const std::function<bool(std::string_view)>& wanted) {
  if (stack_.empty() || (stack_.back() != kObjectBeforeFirst && stack_.back() != kObjectAfterMember)) {
    return Error("not inside an object");
  }
  Scanner scanner(text_, pos_);
  auto step = Scanner::MemberStep::failed;
  withOutput([&](auto& out) {
    step = scanner.nextWantedMember(out, stack_.back() == kObjectAfterMember, stack_.size(), scratch, key, wanted);
    return step != Scanner::MemberStep::failed;
  });
  if (step == Scanner::MemberStep::failed) return std::move(scanner.error());
  pos_ = scanner.offset();
  if (step == Scanner::MemberStep::objectEnded) {
    stack_.pop_back();
    return false;
  }
  stack_.back() = kObjectAfterMember;
  return true;
}

Result<bool> JsonCursor::nextMember(std::string& key) {
  std::string_view text;
  TW_TRY_ASSIGN(bool more, nextMember(key, text));
  if (more && text.data() != key.data()) key.assign(text);
  return more;
}

Status JsonCursor::beginArray() {
  TW_TRY(expectKind(peek(), Kind::array, "an array"));
  if (stack_.size() >= kMaxNestingDepth) return Error("exceeded max depth");
  ++pos_;
  stack_.push_back(kArrayBeforeFirst);
  echoByteBefore(pos_);
  return {};
}

Result<bool> JsonCursor::nextElement() {
  if (stack_.empty() || (stack_.back() != kArrayBeforeFirst && stack_.back() != kArrayAfterElement)) {
    return Error("not inside an array");
  }
  pos_ = skipWhitespace(text_, pos_);
  if (pos_ == text_.size()) return endOfInputError();
  if (text_[pos_] == ']') {
    ++pos_;
    stack_.pop_back();
    echoByteBefore(pos_);
    return false;
  }
  if (stack_.back() == kArrayAfterElement) {
    if (text_[pos_] != ',') return invalidCharacter(text_[pos_], "after array element");
    ++pos_;
    echoByteBefore(pos_);
  }
  stack_.back() = kArrayAfterElement;
  return true;
}

Status JsonCursor::skipValue(std::string_view* raw) {
  pos_ = skipWhitespace(text_, pos_);
  const std::size_t start = pos_;
  Scanner scanner(text_, pos_);
  if (!withOutput([&](auto& out) { return scanner.value(out, stack_.size()); })) {
    return std::move(scanner.error());
  }
  pos_ = scanner.offset();
  if (raw != nullptr) *raw = text_.substr(start, pos_ - start);
  return {};
}

Status JsonCursor::compactValue(std::string& out, std::string_view* raw) {
  pos_ = skipWhitespace(text_, pos_);
  const std::size_t start = pos_;
  const std::size_t sizeBefore = out.size();
  Scanner scanner(text_, pos_);
  StringOutput sink(out, text_.size() - pos_ + 16);
  if (!scanner.value(sink, stack_.size())) {
    out.resize(sizeBefore);
    return std::move(scanner.error());
  }
  sink.finish();
  pos_ = scanner.offset();
  if (raw != nullptr) *raw = text_.substr(start, pos_ - start);
  return {};
}

Status JsonCursor::compactValueWhileReading(std::string& out, std::string_view* raw,
                                            const std::function<Status(JsonCursor&)>& read,
                                            Status& readOutcome) {
  pos_ = skipWhitespace(text_, pos_);
  const std::size_t start = pos_;
  const std::size_t depth = stack_.size();
  const std::size_t sizeBefore = out.size();
  echo_ = std::make_unique<Echo>(out, text_.size() - pos_ + 16);
  readOutcome = read(*this);
  if (readOutcome && stack_.size() == depth && pos_ > start) {
    echo_->finish();
    echo_.reset();
    if (raw != nullptr) *raw = text_.substr(start, pos_ - start);
    return {};
  }
  // The reader stopped part-way (or read no whole value): the value is read
  // again on its own, so only invalid JSON fails the call.
  if (readOutcome) readOutcome = Error("the value was not read whole");
  echo_.reset();
  out.resize(sizeBefore);
  pos_ = start;
  stack_.resize(depth);
  return compactValue(out, raw);
}

Status JsonCursor::expectEnd() {
  pos_ = skipWhitespace(text_, pos_);
  if (pos_ != text_.size()) return Error("unexpected trailing data");
  if (!stack_.empty()) return endOfInputError();
  return {};
}

}  // namespace tw::wire
