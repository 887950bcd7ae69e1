/*
 * Derives a download's key and stored file names from its URL and optional hash. The key is a
 * well-formed hash in lower case, or else the SHA-256 of the URL. The stored name joins a cleaned
 * stem from the last URL segment with the key's first 16 characters.
 */
#include "app/downloads/download_name.h"

#include <locale.h>
#include <wctype.h>

#include "base/percent.h"
#include "base/file.h"
#include "base/sha256.h"
#include "base/text.h"

namespace app {
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void strip_suffixes(std::string_view& text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
}

// Decodes the code point at text[i] (valid UTF-8) and advances i past it.
char32_t next_code_point(std::string_view text, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  // The lead byte gives the sequence length: 0xC3 is below 0xE0, so two bytes, and its low five
  // bits start the code point.
  size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += len;
  return cp;
}

// Letters and digits of every script, as the C.UTF-8 locale classifies them.
bool is_unicode_alnum(char32_t cp) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  // Without the UTF-8 locale, only ASCII letters and digits count, so non-ASCII letters are
  // dropped from the stem.
  if (utf8 == locale_t{}) return cp < 0x80 && iswalnum(static_cast<wint_t>(cp));
  return iswalnum_l(static_cast<wint_t>(cp), utf8) != 0;
}

std::string file_stem(std::string_view url) {
  std::string_view text = url;
  // Trace: ".../x/My%20Book.epub/file" loses "/file", keeps "My%20Book.epub", decodes to "My
  // Book.epub", drops ".epub", and the space filter leaves "MyBook".
  strip_suffixes(text, "/file");
  strip_suffixes(text, "/");
  if (size_t slash = text.rfind('/'); slash != std::string_view::npos) {
    text.remove_prefix(slash + 1);
  }
  std::string decoded = base::percent_decode_lossy(text);
  std::string_view name = decoded;
  strip_suffixes(name, ".epub");

  std::string stem;
  size_t taken = 0;
  // The 40 cap counts kept code points, not bytes, and copies each one's bytes whole, so the stem
  // is never cut inside a character.
  for (size_t i = 0; i < name.size() && taken < 40;) {
    size_t start = i;
    char32_t cp = next_code_point(name, i);
    if (cp == '-' || cp == '_' || cp == '.' || is_unicode_alnum(cp)) {
      stem.append(name.substr(start, i - start));
      ++taken;
    }
  }
  return stem.empty() ? "book" : stem;
}

}  // namespace

bool is_download_key(std::string_view sha) {
  // Sixteen is the minimum because stored_file_name takes the key's first 16 characters.
  if (sha.size() < 16) return false;
  for (char c : sha) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

std::string download_key(std::string_view url, const std::optional<std::string>& sha) {
  // A malformed hash is ignored for the key, so the URL decides the name instead.
  if (sha && is_download_key(*sha)) return base::ascii_lower(*sha);
  return base::sha256_hex(url);
}

std::string stored_file_name(std::string_view url, std::string_view key) {
  return file_stem(url) + "-" + std::string(key.substr(0, 16)) + ".epub";
}

std::filesystem::path download_part_path(const std::filesystem::path& target) {
  std::filesystem::path part = target;
  part.replace_extension(base::kPartExtension);
  return part;
}

}  // namespace app
