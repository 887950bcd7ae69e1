#include "engine/remote/http_state.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>

#include "base/file.h"
#include "engine/remote/str_exception.h"
#include "engine/io/utf8_path.h"

namespace vro {

namespace {

constexpr zip_int64_t kSupportedCommands = 0x40FF;  // open, read, close, stat, error, free, seek, tell, supports

bool IsHttpUrl(const std::string& input) {
  std::string scheme = input.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme.starts_with("http://") || scheme.starts_with("https://");
}

// A remote-archive request is a small JSON object; a document claiming more is no request.
constexpr std::uint64_t kMaxRequestText = 1 << 20;

// Reads past the caller's need: libzip's reads inside an entry or the central directory
// are small, and each miss is a request. One such block is held at a time.
constexpr std::uint64_t kMaxBlock = 4 << 20;

std::string PerformFailure(const HttpResponse& response, const std::string& url) {
  if (response.too_long) return "response longer than the range asked for - " + url;
  return std::string("curl perform fail (") + curl_easy_strerror(response.result) + ") - " + url;
}

bool Answered(const HttpResponse& response) { return response.status == 200 || response.status == 206; }

std::string RequestFailure(const HttpResponse& response, const std::string& url) {
  return "request fail. status: " + std::to_string(response.status) + ", url: " + url;
}

// The bytes of a range read that starts at `first`. A server that ignores Range answers
// 200 with the whole file, whose bytes at `first` are the ones asked for; empty when
// the body doesn't reach that far.
std::optional<std::string_view> BytesAt(const HttpResponse& response, std::uint64_t first) {
  std::string_view body = response.body;
  if (response.status == 200 && first > 0) {
    if (body.size() <= first) return std::nullopt;
    body.remove_prefix(first);
  }
  return body;
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

zip_int64_t CopyOut(std::string_view from, char* buffer, std::uint64_t length) {
  const std::size_t n = std::min<std::uint64_t>(length, from.size());
  std::memcpy(buffer, from.data(), n);
  return static_cast<zip_int64_t>(n);
}

// The part of a block that starts at `start` lying at or after `position`; nullopt
// when the position is outside the block.
std::optional<std::string_view> Within(const std::string& block, std::uint64_t start, std::uint64_t position) {
  if (block.empty() || position < start || position - start >= block.size()) return std::nullopt;
  return std::string_view(block).substr(position - start);
}

}  // namespace

HttpState::HttpState(const HttpLimits& limits) : exchange_(limits) { zip_error_init(&error_); }

HttpState::~HttpState() { zip_error_fini(&error_); }

zip_source_t* HttpState::zip_source_from_http_url(const std::string& input, zip_error_t* error) {
  request_ = RequestFor(input);
  const std::string& url = request_.url;

  const HttpResponse probe = exchange_.Perform(request_, ByteSpan{0, 10});
  if (probe.result != CURLE_OK) throw StrException(PerformFailure(probe, url));
  if (!Answered(probe)) throw StrException(RequestFailure(probe, url));
  // A ZIP file starts with a local file header.
  if (probe.body.compare(0, 4, "PK\x03\x04") != 0) {
    throw StrException("send response is not epub file. response: " + probe.body.substr(0, probe.body.find('\0')) +
                       ",url: " + url);
  }
  const std::int64_t length = getContentLength(probe.headers);
  if (length < 0) throw StrException("Can not get content length");

  total_length_ = static_cast<std::uint64_t>(length);
  position_ = 0;
  zip_source_t* source = zip_source_function_create(httpReadFileHandle, this, error);
  if (source == nullptr) throw StrException("create zip source fail. url: " + url);
  return source;
}

RemoteRequest HttpState::RequestFor(const std::string& input) {
  if (input.empty()) throw StrException("invalid empty input parameter. ");
  const std::size_t first = input.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && input[first] == '{') return ParseRemoteRequest(input);
  if (std::FILE* file = io::fopen_utf8(input.c_str(), "rb")) {
    std::fclose(file);
    // A read that fails part way is refused, never parsed as a shorter request.
    const base::Result<std::string> text = base::read_file(input);
    if (!text.ok()) throw StrException("Can not read - " + input + ": " + text.error());
    return ParseRemoteRequest(*text);
  }

  // Only URLs are probed: anything else that names no file is no package either.
  std::string head;
  try {
    const std::string unsupported = "Can not support this - " + input;
    if (!IsHttpUrl(input)) throw StrException(unsupported);
    head = httpread(input, 10);
    if (head.size() != 10) throw StrException(unsupported);
  } catch (const StrException& e) {
    throw StrException(std::string("Can not access to - ") + " (" + e.what() + ")");
  }

  if (head.substr(0, head.find('\0')).find('{') == std::string::npos) return RemoteRequest{input};
  // The URL serves a request.
  const std::int64_t size = httpGetSizeFromURL(input);
  if (size < 0) throw StrException("Can not get content length");
  if (static_cast<std::uint64_t>(size) > kMaxRequestText) throw StrException("request too large - " + input);
  return ParseRemoteRequest(httpread(input, static_cast<std::uint64_t>(size)));
}

std::string HttpState::httpread(const std::string& url, std::uint64_t last) {
  const HttpResponse response = exchange_.Perform(RemoteRequest{url}, ByteSpan{0, last});
  if (response.result != CURLE_OK) throw StrException(PerformFailure(response, url));
  if (!Answered(response)) throw StrException(RequestFailure(response, url));
  const std::int64_t length = getContentLength(response.headers);
  if (length < 0) throw StrException("Can not get content length");
  const std::uint64_t count = std::min(static_cast<std::uint64_t>(length), last);
  // The headers may promise more than the body brought.
  return response.body.substr(0, count);
}

std::int64_t HttpState::httpGetSizeFromURL(const std::string& url) {
  const HttpResponse response = exchange_.PerformForHeaders(RemoteRequest{url});
  // The transfer is stopped at the body on purpose; only the headers are wanted.
  if ((response.result != CURLE_OK && !response.too_long) || response.status != 200) return -1;
  return getContentLength(response.headers);
}

std::optional<std::string_view> HttpState::Held(std::uint64_t position) const {
  if (const auto cached = Within(cache_, cache_start_, position)) return cached;
  if (const auto tail = Within(tail_, tail_start_, position)) return tail;
  return Within(block_, block_start_, position);
}

zip_int64_t HttpState::readData(char* buffer, std::uint64_t length, zip_error_t* error) {
  // Asking for bytes P to P-1 would fetch the whole file.
  if (length == 0) return 0;
  if (const auto held = Held(position_)) return CopyOut(*held, buffer, length);

  std::uint64_t end = position_ + length;
  bool fill_cache = false;
  if (!pattern_decided_ && tail_seen_ && !tail_cached_) {
    if (length == 4) {
      pattern_decided_ = true;
    } else if (length >= 41 && length <= 99) {
      pattern_decided_ = true;
      fill_cache = true;
      // The held tail block completes the cache without travelling again.
      end = std::min(tail_.empty() ? total_length_ : tail_start_, SaturatingAdd(position_, kMaxBlock));
    }
  }
  if (!fill_cache && expected_ > 0) {
    // The entry announced last starts here.
    window_end_ = std::min(total_length_, SaturatingAdd(position_, expected_));
    expected_ = 0;
  }
  const bool fill_block = !fill_cache && position_ < window_end_;
  if (fill_block) end = std::max(end, std::min(window_end_, SaturatingAdd(position_, kMaxBlock)));

  const HttpResponse response = exchange_.Perform(request_, ByteSpan{position_, end - 1});
  if (response.too_long) {
    // More than was asked for is never kept: such a server is not read.
    zip_error_set(error, ZIP_ER_READ, EFBIG);
    return -1;
  }
  if (response.result != CURLE_OK) {
    zip_error_set(error, ZIP_ER_INVAL, 62);
    return -1;
  }
  if (!Answered(response)) {
    zip_error_set(error, ZIP_ER_INVAL, 0);
    return -1;
  }
  const auto bytes = BytesAt(response, position_);
  if (!bytes) {
    zip_error_set(error, ZIP_ER_READ, 0);
    return -1;
  }
  const std::string_view received = bytes->substr(0, end - position_);
  if (fill_cache) {
    cache_start_ = position_;
    tail_cached_ = true;
    cache_.assign(received);
    if (position_ + received.size() == tail_start_) {
      cache_ += tail_;
      tail_.clear();
    }
  } else if (fill_block) {
    block_start_ = position_;
    block_.assign(received);
  }
  if (!tail_cached_ && position_ + received.size() == total_length_) {
    tail_start_ = position_;
    tail_.assign(received);
  }
  if (!tail_seen_ && position_ + length == total_length_) tail_seen_ = true;
  return CopyOut(received, buffer, length);
}

zip_int64_t httpReadFileHandle(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* s = static_cast<HttpState*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      s->position_ = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::uint64_t count =
          std::min<std::uint64_t>(length, s->total_length_ - std::min(s->position_, s->total_length_));
      zip_int64_t n;
      try {
        n = s->readData(static_cast<char*>(data), count, &s->error_);
      } catch (const std::exception&) {  // no exception may cross libzip's C frames
        zip_error_set(&s->error_, ZIP_ER_MEMORY, 0);
        return -1;
      }
      if (n > 0) s->position_ += static_cast<std::uint64_t>(n);
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      if (length < sizeof(zip_stat_t)) {
        zip_error_set(&s->error_, ZIP_ER_READ, 0);
        return -1;
      }
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->mtime = 0;
      stat->size = s->total_length_;
      stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error_, data, length);
    case ZIP_SOURCE_FREE:
      delete s;
      return 0;
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = zip_source_seek_compute_offset(s->position_, s->total_length_, data, length, &s->error_);
      if (to < 0) return -1;
      s->position_ = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s->position_);
    case ZIP_SOURCE_SUPPORTS:
      return kSupportedCommands;
    default:
      zip_error_set(&s->error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace vro
