/*
 * Builds scheme responses for byte ranges. range_response slices a resource held in memory and
 * falls back to the whole body with its length for anything it cannot satisfy. The
 * serve_file_range overloads parse the same "bytes=" text but read only the slice with one
 * positioned read, and answer nothing whenever they cannot give an exact 206, leaving the fallback
 * to the caller. Both paths use split_spec for parsing and add_partial_headers for the 206 status,
 * Content-Range and Content-Length.
 */
#include "app/library/range_response.h"

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

#include "base/file.h"
#include "base/text.h"

namespace app {
namespace {

constexpr std::string_view kPrefix = "bytes=";

struct Spec {
  std::string_view first, second;
};

// The text after "bytes=", split at its first "-".
Spec split_spec(std::string_view range) {
  std::string_view spec = range.substr(kPrefix.size());
  size_t dash = spec.find('-');
  // With no dash, the second part is empty.
  if (dash == std::string_view::npos) return {spec, {}};
  return {spec.substr(0, dash), spec.substr(dash + 1)};
}

void add_partial_headers(shell::SchemeResponse& r, uint64_t start, uint64_t end, uint64_t size) {
  r.status = 206;
  r.headers.push_back(
      {"Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(size)});
  // Both ends are inclusive: 0-99 is 100 bytes.
  r.headers.push_back({"Content-Length", std::to_string(end - start + 1)});
}

}  // namespace

shell::SchemeResponse resource_headers(const std::string& content_type) {
  shell::SchemeResponse r;
  r.headers = {{"Access-Control-Expose-Headers", "*"}, {"Content-Type", content_type}, {"Accept-Ranges", "bytes"}};
  return r;
}

shell::SchemeResponse range_response(const std::string& content_type, std::string resource,
                                     const std::optional<std::string>& range) {
  const uint64_t size = resource.size();
  // last is the highest valid index; for an empty resource it is 0, and the start < size test
  // below then refuses every range.
  const uint64_t last = size == 0 ? 0 : size - 1;
  uint64_t start = 0, end = 0;
  bool have_range = range && std::string_view(*range).starts_with(kPrefix);
  if (have_range) {
    Spec spec = split_spec(*range);
    if (spec.first.empty()) {
      // Suffix form "-n" asks for the final n bytes, or all of them when n exceeds size: with size
      // 1000, "bytes=-200" gives 800-999. An unparsable n becomes 0, so start equals size and the
      // whole body is sent.
      uint64_t n = base::parse_unsigned_decimal(spec.second).value_or(0);
      start = n > size ? 0 : size - n;
      end = last;
    } else {
      // An unparsable start reads as 0. A missing or unparsable end, or one past the data, is
      // clamped to last: with size 1000, "bytes=500-" gives 500-999.
      start = base::parse_unsigned_decimal(spec.first).value_or(0);
      auto second = base::parse_unsigned_decimal(spec.second);
      end = second ? std::min(*second, last) : last;
    }
  }
  shell::SchemeResponse r = resource_headers(content_type);
  // A start past the end of the data, or after the end of the range, falls back to the whole body.
  if (have_range && start <= end && start < size) {
    r.body = resource.substr(start, end - start + 1);
    add_partial_headers(r, start, end, size);
  } else {
    r.headers.push_back({"Content-Length", std::to_string(size)});
    r.body = std::move(resource);
  }
  return r;
}

namespace {

// One positioned read of the range of the `size` bytes at `offset` of `fd`.
std::optional<shell::SchemeResponse> slice_response(const base::Fd& fd, uint64_t offset, uint64_t size,
                                                    const std::string& content_type, const std::string& range) {
  if (!std::string_view(range).starts_with(kPrefix)) return std::nullopt;
  // A lone sign on either side is refused before any number is parsed.
  auto bare_sign = [](std::string_view t) { return t == "+" || t == "-"; };
  Spec spec = split_spec(range);
  if (bare_sign(spec.first)) return std::nullopt;
  uint64_t start = 0, end = 0;
  if (spec.first.empty()) {
    if (spec.second.empty() || bare_sign(spec.second)) return std::nullopt;
    auto n = base::parse_unsigned_decimal(spec.second);
    if (!n) return std::nullopt;
    start = *n > size ? 0 : size - *n;
    end = size - 1;  // wraps for an empty file; rejected by start < size below
  } else {
    auto first = base::parse_unsigned_decimal(spec.first);
    if (!first) return std::nullopt;
    start = *first;
    auto second = bare_sign(spec.second) ? std::nullopt : base::parse_unsigned_decimal(spec.second);
    // size - 1 also wraps here for an empty file; the start < size test then refuses.
    end = second ? std::min(*second, size - 1) : size - 1;
  }
  if (!(start <= end && start < size)) return std::nullopt;

  shell::SchemeResponse r = resource_headers(content_type);
  const uint64_t length = end - start + 1;
  r.body.resize(length);
  // offset moves the range into the enclosing file. The body is sized first and read into
  // directly, so no second copy is made.
  auto read = base::read_at(fd, offset + start, r.body.data(), length);
  if (!read.ok() || *read < length) return std::nullopt;  // an error, or the file became shorter
  add_partial_headers(r, start, end, size);
  return r;
}

}  // namespace

std::optional<shell::SchemeResponse> serve_file_range(const std::string& path, const std::string& content_type,
                                                      const std::string& range) {
  if (!std::string_view(range).starts_with(kPrefix)) return std::nullopt;
  auto file = base::open_for_reading(path);
  struct stat st {};
  // The size comes from the same descriptor that is read, not from a second lookup of the path.
  if (!file.ok() || ::fstat(file->get(), &st) != 0) return std::nullopt;
  return slice_response(*file, 0, static_cast<uint64_t>(st.st_size), content_type, range);
}

std::optional<shell::SchemeResponse> serve_file_range(const base::Fd& file, uint64_t offset, uint64_t size,
                                                      const std::string& content_type, const std::string& range) {
  return slice_response(file, offset, size, content_type, range);
}

}  // namespace app
