// The basic URL parser works on UTF-8 bytes: every character it acts on is ASCII, and
// every percent-encode set holds all non-ASCII code points, so encoding a code point's
// UTF-8 bytes one by one gives the same text as the Standard's per-code-point steps.
#include "base/url.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "base/percent.h"
#include "base/text.h"

namespace base::url {
namespace {

// Sentinel that step() receives once the input is used up; input bytes reach step() as unsigned
// char values 0 to 255, so -1 never clashes with one.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Meaningful only for a digit or hex letter: OR-ing 0x20 folds upper case to lower, so 'B' (0x42)
// becomes 'b' and yields 11.
int hex_value(int c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
// Folds ASCII only; bytes of multi-byte UTF-8 sequences pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool is_special_scheme(std::string_view s) {
  return s == "ftp" || s == "file" || s == "http" || s == "https" || s == "ws" || s == "wss";
}

// File and non-special schemes have no default port, so the port state always keeps their explicit
// ports.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The Standard's percent-encode sets. Each holds the C0 controls and every byte above
// 0x7E; the path set extends the query set, and the userinfo set the path set.
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// Sets nest by recursion: kUserinfo asks kPath, which asks kQuery, so a byte added to the query
// set is encoded in path and userinfo text too.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kSpecialQuery:
      return in_set(c, EncodeSet::kQuery) || c == '\'';
    case EncodeSet::kPath:
      return in_set(c, EncodeSet::kQuery) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::kUserinfo:
      // The range from '[' to '^' covers "[", the backslash, "]" and "^".
      return in_set(c, EncodeSet::kPath) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

// Emits a byte as it is when outside the set, else as "%" and two upper-case hex digits: a space
// under kPath gives "%20", byte 0x7F gives "%7F".
void append_encoded(std::string& out, char ch, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto c = static_cast<unsigned char>(ch);
  if (!in_set(c, set)) {
    out += ch;
    return;
  }
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// Encodes byte by byte, so a non-ASCII code point becomes one escape per UTF-8 byte.
std::string encoded(std::string_view in, EncodeSet set) {
  std::string out;
  for (char c : in) append_encoded(out, c, set);
  return out;
}

// Checked for opaque hosts of non-special schemes; "%" is not listed, so escapes such as "%20"
// survive in such hosts.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Domains also refuse "%", all C0 controls and DEL; parse_host applies this after
// percent-decoding, so a decoded "%" or control is refused.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Always yields at least one part, and empty parts are kept: "a..b" gives {"a", "", "b"}, "a."
// gives {"a", ""}, "" gives {""}.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t dot; (dot = s.find('.', start)) != std::string_view::npos; start = dot + 1) {
    parts.push_back(s.substr(start, dot - start));
  }
  parts.push_back(s.substr(start));
  return parts;
}

// One part of an IPv4 address: decimal, octal after "0", hexadecimal after "0x".
// Values beyond 2^40 are held at 2^40; every caller treats them as too large anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  // "0x" alone leaves nothing after the prefix, so the loop never runs and the part reads as 0; a
  // lone "0" stays decimal because the octal branch needs two characters.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    // For radix 8 the digit must be 0 to 7, so "08" fails; radix 10 takes any digit.
    const bool ok = radix == 16 ? is_hex(c) : is_digit(c) && static_cast<unsigned>(c - '0') < radix;
    if (!ok) return std::nullopt;
    // With the value held at or below 2^40, the next multiply by at most 16 stays far below 2^64,
    // so the loop cannot overflow however long the part is.
    value = std::min<std::uint64_t>(value * radix + hex_value(c), std::uint64_t{1} << 40);
  }
  return value;
}

// Decides whether a domain must be read as IPv4: one trailing empty label is dropped first
// ("1.2.3.4."), a lone empty label gives false, and a last label of only digits counts even when
// it is too large or the other labels are words.
bool ends_in_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  // Catches hex and octal labels such as "0x1f"; "0x" alone also counts, since parse_ipv4_number
  // reads it as 0.
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  // Drops one trailing empty part so "1.2.3.4." parses; any other empty part fails in
  // parse_ipv4_number. Since split_dots yields at least one part, numbers is never empty below.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  const std::size_t count = numbers.size();
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all remaining bytes, so it must be below 2^(8*(5-count)): below 2^32 for
  // one part, below 256 for four. A value clamped to 2^40 fails in every case.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

using Ipv6 = std::array<std::uint16_t, 8>;

std::optional<Ipv6> parse_ipv6(std::string_view s) {
  Ipv6 address{};
  int piece = 0;
  // The piece index where "::" stood; the pieces read after it are moved to the end once the input
  // is read.
  std::optional<int> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : kEof; };
  // A leading colon must start "::"; it counts as one piece and sets compress to 1, as in "::1".
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    // A colon where a piece should begin is the second colon of "::", because the colon after each
    // piece is consumed further down; a second "::" fails.
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits form a piece; a fifth digit then fails as a character that is
    // neither ":" nor the end.
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {  // an IPv4 address in the last two pieces
      // Dotted IPv4 needs digits before the dot and at most six pieces before it so that its two
      // pieces fit; p is rewound so the hex digits just read are read again as decimal.
      if (length == 0 || piece > 6) return std::nullopt;
      p -= length;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int part = -1;
        if (numbers_seen > 0) {
          if (at(p) != '.' || numbers_seen >= 4) return std::nullopt;
          ++p;
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          // A part that is already 0 and meets another digit has a leading zero, so "01" fails
          // while "0" is accepted.
          if (part == 0) return std::nullopt;  // no leading zeros
          part = (part < 0 ? 0 : part * 10) + (at(p) - '0');
          if (part > 255) return std::nullopt;
          ++p;
        }
        // Two dotted numbers fill one piece: "1.2" gives 0x0102.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      // Exactly four dotted numbers are needed, and nothing may follow them.
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // A colon after a piece must be followed by more text, so a trailing single ":" fails; any
    // other character after a piece fails.
    if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  // Moves the pieces read after "::" to the end, right to left. For "1::2" the address is
  // {1,2,0,...}, piece 2, compress 1, so one swap exchanges pieces 7 and 1, giving
  // {1,0,0,0,0,0,0,2}.
  if (compress) {
    int swaps = piece - *compress;
    for (piece = 7; piece != 0 && swaps > 0; --piece, --swaps) {
      std::swap(address[piece], address[*compress + swaps - 1]);
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// Lower-case hexadecimal pieces; the first longest run of two or more zero pieces
// becomes "::".
std::string serialise_ipv6(const Ipv6& address) {
  // best starts at 1 so a single zero piece is never compressed, and the strict ">" keeps the
  // first of equally long runs.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      compress = i;
      best = j - i;
    }
    // Jumps past a zero run, or by one piece when none starts here.
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // The previous piece already wrote its ":", so one more is enough except at the start:
      // {1,0,0,2,0,0,0,3} gives "[1:0:0:2::3]", and a run reaching the end gives "[1::]" because
      // the loop then ends with no further piece.
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    char buf[8];
    // to_chars in base 16 writes lower-case digits without leading zeros, at most four for a
    // 16-bit piece.
    const auto end = std::to_chars(buf, buf + sizeof buf, address[i], 16).ptr;
    out.append(buf, end);
    if (i != 7) out += ':';
  }
  return out + "]";
}

// The host parser; the result is the serialised host.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  // A bracketed host must be IPv6; "[]" fails because an empty address has no pieces.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialise_ipv6(*address);
  }
  if (is_opaque) {
    for (char c : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
    // Opaque hosts keep their case and get only C0 controls, DEL and non-ASCII bytes encoded.
    return encoded(input, EncodeSet::kC0Control);
  }
  // Domain to ASCII, for ASCII domains only: non-ASCII would need IDNA mapping. Bytes that
  // are not UTF-8 come out as U+FFFD, which is refused below like any non-ASCII.
  std::string domain = percent_decode_lossy(input);
  // Input that is empty, raw or once decoded, is no domain.
  if (domain.empty()) return std::nullopt;
  for (char& c : domain) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 || is_forbidden_domain_code_point(b)) return std::nullopt;
    c = lower(c);
  }
  if (ends_in_number(domain)) return parse_ipv4(domain);
  return domain;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// Two characters such as "C:" or "c|" followed by the end or by "/", a backslash, "?" or "#";
// "C:x" does not qualify.
bool starts_with_windows_drive_letter(std::string_view s) {
  return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
         (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// "%2e" is compared without case, so "%2E" counts as a dot too; the path state tests its buffer
// after encoding, and "%" and "." are outside the path set, so these forms stay as typed.
bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

}  // namespace

// The state machine of the basic URL parser, without a state override (no setters).
class Parser {
 public:
  // Invalid UTF-8 becomes U+FFFD before trimming, so only ASCII controls and spaces (0x20 and
  // below) are cut from the ends, while tab, LF and CR are dropped everywhere.
  Parser(std::string_view input, const Url* base) : base_(base) {
    const std::string text = lossy_utf8(input);
    std::size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
    for (std::size_t i = begin; i < end; ++i) {
      if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') input_ += text[i];
    }
  }

  std::optional<Url> run() {
    const auto n = static_cast<std::ptrdiff_t>(input_.size());
    // p_ indexes input_, and step() may move it back (--p_ to read a character again, -1 to
    // restart) or forward (++p_ to skip one); the loop's ++p_ then picks the next character.
    for (p_ = 0;; ++p_) {
      if (!step(p_ < n ? static_cast<unsigned char>(input_[p_]) : kEof)) return std::nullopt;
      // The loop stops only after a kEof step leaves p_ at or past the end; a state that rewinds
      // at kEof, as the host state does, makes the loop feed kEof again to its new state.
      if (p_ >= n) break;
    }
    // href_ is built once here; href() returns this stored text.
    url_.href_ = url_.serialise();
    return std::move(url_);
  }

 private:
  enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };

  // The text after the current character.
  std::string_view remaining() const {
    // Empty when the current character is the last one or p_ is already at kEof.
    const auto next = static_cast<std::size_t>(p_ + 1);
    return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  std::string_view from_here() const {
    const auto here = static_cast<std::size_t>(p_);
    return here < input_.size() ? std::string_view(input_).substr(here) : std::string_view();
  }

  bool special() const { return is_special_scheme(url_.scheme_); }

  void shorten_path() {
    auto& segments = url_.segments_;
    if (url_.scheme_ == "file" && segments.size() == 1 && is_normalized_windows_drive_letter(segments[0])) {
      return;
    }
    if (!segments.empty()) segments.pop_back();
  }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  void start_query() {
    url_.query_ = "";
    state_ = State::kQuery;
  }
  void start_fragment() {
    url_.fragment_ = "";
    state_ = State::kFragment;
  }

  // Runs one step of the state machine on c; false when the input is no valid URL.
  bool step(int c) {
    switch (state_) {
      case State::kSchemeStart:
        // A non-letter first character means no scheme; --p_ makes kNoScheme read the same
        // character again.
        if (is_alpha(c)) {
          buffer_ += lower(static_cast<char>(c));
          state_ = State::kScheme;
        } else {
          state_ = State::kNoScheme;
          --p_;
        }
        return true;

      case State::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += lower(static_cast<char>(c));
        } else if (c == ':') {
          // A moved-from string has an unspecified value, so buffer_ is cleared before reuse.
          url_.scheme_ = std::move(buffer_);
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state_ = State::kFile;
          } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
            state_ = State::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::kSpecialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state_ = State::kPathOrAuthority;
            ++p_;
          } else {
            // No "/" after the scheme: the rest is an opaque path, as in "mailto:x".
            url_.opaque_path_ = "";
            state_ = State::kOpaquePath;
          }
        } else {
          buffer_.clear();
          state_ = State::kNoScheme;
          // Reached when no ":" ends the scheme or another character comes first (kEof included):
          // the whole input is read again as a scheme-less URL, and run's ++p_ turns -1 into 0.
          p_ = -1;  // start over from the first character
        }
        return true;

      case State::kNoScheme:
        // c is the first character here. Without a base nothing relative can be resolved; a base
        // with an opaque path accepts only a fragment, so "#f" against "mailto:x" gives
        // "mailto:x#f" and empty input fails.
        if (!base_ || (base_->opaque_path_ && c != '#')) return false;
        if (base_->opaque_path_) {
          url_.scheme_ = base_->scheme_;
          url_.opaque_path_ = base_->opaque_path_;
          url_.query_ = base_->query_;
          start_fragment();
        } else {
          // Hierarchical base: file bases go through the file state, others through the relative
          // state, which reads the first character again.
          state_ = base_->scheme_ == "file" ? State::kFile : State::kRelative;
          --p_;
        }
        return true;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with('/')) {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state_ = State::kRelative;
          --p_;
        }
        return true;

      case State::kPathOrAuthority:
        if (c == '/') {
          state_ = State::kAuthority;
        } else {
          state_ = State::kPath;
          --p_;
        }
        return true;

      case State::kRelative:
        url_.scheme_ = base_->scheme_;
        if (c == '/' || (special() && c == '\\')) {
          state_ = State::kRelativeSlash;
        } else {
          // Not a slash: the result starts from the base's authority, path and query, never its
          // fragment; at kEof (empty input) it is the base without its fragment.
          copy_authority_from_base();
          url_.segments_ = base_->segments_;
          url_.query_ = base_->query_;
          if (c == '?') {
            start_query();
          } else if (c == '#') {
            start_fragment();
          } else if (c != kEof) {
            url_.query_.reset();
            shorten_path();
            state_ = State::kPath;
            --p_;
          }
        }
        return true;

      case State::kRelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::kAuthority;
        } else {
          // "/x" keeps the base's authority but builds the path anew.
          copy_authority_from_base();
          state_ = State::kPath;
          --p_;
        }
        return true;

      case State::kSpecialAuthoritySlashes:
        // Either way the ignore-slashes state follows, and it skips any run of "/" and
        // backslashes, so "http:host" also reaches the authority.
        state_ = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining().starts_with('/')) {
          // Steps onto the second slash; the loop's ++p_ then moves past it.
          ++p_;
        } else {
          --p_;
        }
        return true;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::kAuthority;
          --p_;
        }
        return true;

      case State::kAuthority:
        if (c == '@') {
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (char b : buffer_) {
            // Only the first ":" splits user name from password; later ones are encoded into the
            // password as "%3A".
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            append_encoded(password_token_seen_ ? url_.password_ : url_.username_, b, EncodeSet::kUserinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return false;
          p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;  // reread it as the host
          buffer_.clear();
          state_ = State::kHost;
        } else {
          buffer_ += static_cast<char>(c);
        }
        return true;

      case State::kHost:
        // Colons inside brackets belong to an IPv6 address; outside they start the port. An empty
        // host before ":" fails.
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return false;
          url_.host_ = parse_host(buffer_, !special());
          if (!url_.host_) return false;
          buffer_.clear();
          state_ = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          // The terminator is read again by the path start state.
          --p_;
          if (special() && buffer_.empty()) return false;
          url_.host_ = parse_host(buffer_, !special());
          if (!url_.host_) return false;
          buffer_.clear();
          state_ = State::kPathStart;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(c);
        }
        return true;

      case State::kPort:
        if (is_digit(c)) {
          buffer_ += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer_.empty()) {
            unsigned port = 0;
            for (char d : buffer_) {
              // Checking after each digit keeps the value at most 655359, and leading zeros pass:
              // "080" is port 80.
              port = port * 10 + static_cast<unsigned>(d - '0');
              if (port > 65535) return false;
            }
            url_.port_ = static_cast<std::uint16_t>(port);
            if (url_.port_ == default_port(url_.scheme_)) url_.port_.reset();
            buffer_.clear();
          }
          state_ = State::kPathStart;
          --p_;
        } else {
          return false;
        }
        return true;

      case State::kFile:
        url_.scheme_ = "file";
        // File URLs always have a host: "" unless the authority or the base supplies one.
        url_.host_ = "";
        if (c == '/' || c == '\\') {
          state_ = State::kFileSlash;
        } else if (base_ && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.segments_ = base_->segments_;
          url_.query_ = base_->query_;
          if (c == '?') {
            start_query();
          } else if (c == '#') {
            start_fragment();
          } else if (c != kEof) {
            url_.query_.reset();
            // A drive letter at the start replaces the base path rather than joining it.
            if (!starts_with_windows_drive_letter(from_here())) {
              shorten_path();
            } else {
              url_.segments_.clear();
            }
            state_ = State::kPath;
            --p_;
          }
        } else {
          state_ = State::kPath;
          --p_;
        }
        return true;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::kFileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(from_here()) && !base_->segments_.empty() &&
                is_normalized_windows_drive_letter(base_->segments_[0])) {
              url_.segments_.push_back(base_->segments_[0]);
            }
          }
          state_ = State::kPath;
          --p_;
        }
        return true;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p_;
          if (is_windows_drive_letter(buffer_)) {
            // "file://C|/x": the drive letter is no host; the path state takes the buffer.
            state_ = State::kPath;
          } else if (buffer_.empty()) {
            url_.host_ = "";
            state_ = State::kPathStart;
          } else {
            url_.host_ = parse_host(buffer_, false);
            if (!url_.host_) return false;
            // The host "localhost" of a file URL becomes the empty host.
            if (url_.host_ == "localhost") url_.host_ = "";
            buffer_.clear();
            state_ = State::kPathStart;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        return true;

      case State::kPathStart:
        // For special URLs one "/" or backslash starts the path and is consumed; any other
        // character is read again in the path state.
        if (special()) {
          state_ = State::kPath;
          if (c != '/' && c != '\\') --p_;
        } else if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (c != kEof) {
          state_ = State::kPath;
          if (c != '/') --p_;
        }
        return true;

      case State::kPath: {
        const bool slash = c == '/' || (special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          // ".." at the end or before "?" or "#" adds an empty segment so the path keeps its
          // trailing "/": "/a/b/.." gives "/a/". Before a "/", the next segment follows anyway.
          if (is_double_dot(buffer_)) {
            shorten_path();
            if (!slash) url_.segments_.emplace_back();
          } else if (is_single_dot(buffer_)) {
            if (!slash) url_.segments_.emplace_back();
          } else {
            // The first segment "C|" of a file URL is rewritten "C:".
            if (url_.scheme_ == "file" && url_.segments_.empty() && is_windows_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            url_.segments_.push_back(buffer_);
          }
          buffer_.clear();
          if (c == '?') start_query();
          if (c == '#') start_fragment();
        } else {
          append_encoded(buffer_, static_cast<char>(c), EncodeSet::kPath);
        }
        return true;
      }

      case State::kOpaquePath:
        if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (c == ' ') {
          // A space before "?" or "#" is encoded so that it survives as the path's end.
          const bool last = remaining().starts_with('?') || remaining().starts_with('#');
          *url_.opaque_path_ += last ? "%20" : " ";
        } else if (c != kEof) {
          // Opaque paths get only C0 controls, DEL and non-ASCII bytes encoded.
          append_encoded(*url_.opaque_path_, static_cast<char>(c), EncodeSet::kC0Control);
        }
        return true;

      case State::kQuery:
        if (c == '#' || c == kEof) {
          // Special schemes also encode "'"; the query is encoded only once it is whole, and "#"
          // never enters the buffer.
          const auto set = special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery;
          *url_.query_ += encoded(buffer_, set);
          buffer_.clear();
          if (c == '#') start_fragment();
        } else {
          buffer_ += static_cast<char>(c);
        }
        return true;

      case State::kFragment:
        // Encoded one byte at a time with the fragment set; a "#" inside the fragment stays raw.
        if (c != kEof) append_encoded(*url_.fragment_, static_cast<char>(c), EncodeSet::kFragment);
        return true;
    }
    // Reached only for a state value outside the enum.
    return false;
  }

  // Borrowed and possibly null; the Url it points to must outlive the parser, which reads it
  // throughout run().
  const Url* base_;
  std::string input_;
  // Signed because a restart sets it to -1.
  std::ptrdiff_t p_ = 0;
  State state_ = State::kSchemeStart;
  std::string buffer_;
  // These flags last for the whole authority, so a second "@" or a later ":" sees what came
  // before; inside_brackets_ keeps IPv6 colons out of the port test.
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  Url url_;
};

std::optional<Url> Url::parse(std::string_view input) { return Parser(input, nullptr).run(); }

std::optional<Url> Url::parse(std::string_view input, const Url& base) { return Parser(input, &base).run(); }

bool Url::is_special() const { return is_special_scheme(scheme_); }

// Each segment is printed after its own "/": {"a", ""} gives "/a/", and no segments give "".
std::string Url::path() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const auto& segment : segments_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::serialise() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    // Credentials appear only when one is non-empty; an empty user name with a password gives
    // ":pw@".
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += *host_;
    if (port_) out += ":" + std::to_string(*port_);
  } else if (!opaque_path_ && segments_.size() > 1 && segments_[0].empty()) {
    out += "/.";  // keeps "//x" of the path from reading as a host
  }
  out += path();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

// The rebuilt text of an edited copy always parses: every component is one that a
// parse produced or one encoded with its component's set.
Url Url::with_credentials(std::string_view username, std::string_view password) const {
  if (!host_ || host_->empty() || scheme_ == "file") return *this;
  Url url = *this;
  // Encoding with the userinfo set escapes ":", "@" and "/", so the texts cannot split or end the
  // authority when reparsed.
  url.username_ = encoded(username, EncodeSet::kUserinfo);
  url.password_ = encoded(password, EncodeSet::kUserinfo);
  // Reparsing canonicalises the rebuilt text; an empty user name and password vanish because
  // serialise skips them.
  return parse(url.serialise()).value();
}

Url Url::with_path(std::string_view path) const {
  Url url = *this;
  url.opaque_path_.reset();
  url.segments_.clear();
  // A path starting with "/" on an opaque URL takes the branch below, and the reparse makes the
  // URL hierarchical.
  if (opaque_path_ && !path.starts_with('/')) {
    // An opaque path keeps its characters; only what would end it or be trimmed away
    // is escaped: "?", "#", controls, and a final space.
    std::string text;
    for (std::size_t i = 0; i < path.size(); ++i) {
      const char c = path[i];
      // Under the path set "?" becomes "%3F", "#" becomes "%23" and a final space "%20"; other
      // bytes get only C0 control encoding.
      const bool escape = c == '?' || c == '#' || (c == ' ' && i + 1 == path.size());
      append_encoded(text, c, escape ? EncodeSet::kPath : EncodeSet::kC0Control);
    }
    url.opaque_path_ = std::move(text);
  } else if (!path.empty() || is_special() || !host_) {  // "sc://h" keeps an empty path
    // One leading separator is dropped because each segment is printed after its own "/"; the rest
    // is split only at "/", and backslashes, outside the path set, reach the reparse raw, where
    // special schemes read them as separators.
    if (path.starts_with('/') || (is_special() && path.starts_with('\\'))) {
      path.remove_prefix(1);
    }
    std::size_t begin = 0;
    for (std::size_t slash; (slash = path.find('/', begin)) != std::string_view::npos; begin = slash + 1) {
      url.segments_.push_back(encoded(path.substr(begin, slash - begin), EncodeSet::kPath));
    }
    // The last piece is always pushed, so "a/" gives {"a", ""} and an empty path on a special URL
    // gives "/".
    url.segments_.push_back(encoded(path.substr(begin), EncodeSet::kPath));
  }
  return parse(url.serialise()).value();
}

Url Url::with_fragment(std::string_view fragment) const {
  Url url = *this;
  url.fragment_.reset();
  // An empty text leaves the fragment absent, so no "#" is serialised.
  if (!fragment.empty()) url.fragment_ = encoded(fragment, EncodeSet::kFragment);
  return parse(url.serialise()).value();
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL's origin is that of the URL in its path, and only for http or https; any other
    // inner URL gives "null".
    const auto inner = Url::parse(path());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  return is_special() ? tuple_origin() : "null";
}

std::string Url::tuple_origin() const {
  if (scheme_ == "file" || !host_ || host_->empty()) return "null";
  // Lowered here because opaque hosts of non-special schemes keep the case they were parsed with.
  std::string out = scheme_ + "://" + ascii_lower(*host_);
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // "+" becomes a space before percent-decoding, so "%2B" still yields a literal "+".
  auto decode = [](std::string_view s) {
    std::string plus_as_space(s);
    for (char& c : plus_as_space) {
      if (c == '+') c = ' ';
    }
    return percent_decode_lossy(plus_as_space);
  };
  std::size_t start = 0;
  // "<=" lets the text after the last "&" form a piece; empty input gives one empty piece, which
  // is skipped before start passes the end.
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view piece = input.substr(start, end - start);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      const std::string_view name = piece.substr(0, eq);
      // "a=1&b&=x" gives ("a", "1"), ("b", "") and ("", "x").
      const std::string_view value = eq == std::string_view::npos ? "" : piece.substr(eq + 1);
      pairs.emplace_back(decode(name), decode(value));
    }
    start = end + 1;
  }
  return pairs;
}

bool starts_with_scheme(std::string_view input) {
  std::size_t i = 0;
  while (i < input.size() && static_cast<unsigned char>(input[i]) <= 0x20) ++i;
  if (i == input.size() || !is_alpha(input[i])) return false;
  for (++i; i < input.size(); ++i) {
    const char c = input[i];
    if (c == ':') return true;
    // Tab, LF and CR inside are ignored as the parser drops them, so "ht", a tab, then "tp:" still
    // counts.
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  // Text that ends before any ":" has no scheme, as with "title".
  return false;
}

}  // namespace base::url
