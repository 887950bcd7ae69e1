// Byte-range answers for book resources: the first line of the input is the Range value,
// the rest the resource. The in-memory answer is always well formed (a 206's
// Content-Range names exactly the bytes of its body, a 200 carries the whole resource),
// and the answers read from a file, whole or as a slice of a larger file, are that same
// answer or decline where the server falls back to it.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "fuzz/input_file.h"
#include "app/library/range_response.h"

namespace {

constexpr std::string_view kType = "application/pdf";
// Around the resource when it lies inside a larger file: a read outside the slice shows.
constexpr std::string_view kBefore = "<<<", kAfter = ">>";

std::optional<std::string> Header(const shell::SchemeResponse& r, std::string_view name) {
  for (const auto& h : r.headers) {
    if (h.name == name) return h.value;
  }
  return std::nullopt;
}

// The decimal number at the start of `text`, which then starts after it.
std::optional<std::uint64_t> TakeNumber(std::string_view& text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

// The bytes of the resource, and its size, that a Content-Range value "bytes S-E/T" names.
struct Span {
  std::uint64_t start, end, total;
};
std::optional<Span> ParseContentRange(std::string_view value) {
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  const auto start = TakeNumber(value);
  if (!start || !value.starts_with('-')) return std::nullopt;
  value.remove_prefix(1);
  const auto end = TakeNumber(value);
  if (!end || !value.starts_with('/')) return std::nullopt;
  value.remove_prefix(1);
  const auto total = TakeNumber(value);
  if (!total || !value.empty()) return std::nullopt;
  return Span{*start, *end, *total};
}

// `r` is a well-formed answer over `resource`: the three resource headers, then what the
// status needs, and a body that is the resource or exactly the range it names.
void CheckWellFormed(const shell::SchemeResponse& r, const std::string& resource) {
  const std::string size = std::to_string(resource.size());
  FUZZ_CHECK(r.headers.size() >= 3);
  FUZZ_CHECK(r.headers[0].name == "Access-Control-Expose-Headers" && r.headers[0].value == "*");
  FUZZ_CHECK(r.headers[1].name == "Content-Type" && r.headers[1].value == kType);
  FUZZ_CHECK(r.headers[2].name == "Accept-Ranges" && r.headers[2].value == "bytes");
  if (r.status == 206) {
    FUZZ_CHECK(r.headers.size() == 5 && r.headers[3].name == "Content-Range" &&
               r.headers[4].name == "Content-Length");
    const auto span = ParseContentRange(r.headers[3].value);
    FUZZ_CHECK(span.has_value());
    FUZZ_CHECK(span->total == resource.size());
    FUZZ_CHECK(span->start <= span->end && span->end < span->total);
    FUZZ_CHECK(r.body == resource.substr(span->start, span->end - span->start + 1));
    FUZZ_CHECK(r.headers[4].value == std::to_string(r.body.size()));
  } else if (r.status == 416) {
    FUZZ_CHECK(Header(r, "Content-Range") == "bytes */" + size);
  } else {
    FUZZ_CHECK(r.status == 200);
    FUZZ_CHECK(r.headers.size() == 4 && r.headers[3].name == "Content-Length" && r.headers[3].value == size);
    FUZZ_CHECK(r.body == resource);
  }
}

void CheckSame(const shell::SchemeResponse& a, const shell::SchemeResponse& b) {
  FUZZ_CHECK(a.status == b.status);
  FUZZ_CHECK(a.headers.size() == b.headers.size());
  for (std::size_t i = 0; i < a.headers.size(); ++i) {
    FUZZ_CHECK(a.headers[i].name == b.headers[i].name && a.headers[i].value == b.headers[i].value);
  }
  FUZZ_CHECK(a.body == b.body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = whole.find('\n');
  const std::string range(whole.substr(0, line_end));
  const std::string resource(line_end == std::string_view::npos ? std::string_view() : whole.substr(line_end + 1));
  const std::string type(kType);

  CheckWellFormed(app::range_response(type, resource, std::nullopt), resource);
  const shell::SchemeResponse in_memory = app::range_response(type, resource, range);
  CheckWellFormed(in_memory, resource);

  fuzz::WriteInput(resource);
  const auto from_file = app::serve_file_range(fuzz::InputPath(), type, range);
  if (from_file) {
    FUZZ_CHECK(from_file->status == 206);
    CheckSame(*from_file, in_memory);
  } else {
    // Declined: the fallback over the whole file answers the whole file, or for a start
    // that does not parse, the part from byte 0.
    FUZZ_CHECK(in_memory.status == 200 || Header(in_memory, "Content-Range").value_or("").starts_with("bytes 0-"));
  }

  fuzz::WriteInput(std::string(kBefore) + resource + std::string(kAfter));
  const auto file = base::open_for_reading(fuzz::InputPath());
  FUZZ_CHECK(file.ok());
  const auto from_slice = app::serve_file_range(*file, kBefore.size(), resource.size(), type, range);
  FUZZ_CHECK(from_slice.has_value() == from_file.has_value());
  if (from_slice) CheckSame(*from_slice, in_memory);
  return 0;
}
