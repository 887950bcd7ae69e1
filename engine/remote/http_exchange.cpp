#include "engine/remote/http_exchange.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <exception>

#include "engine/remote/str_exception.h"

namespace vro {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A whole decimal number, or -1.
std::int64_t ParseLength(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > INT64_MAX) return -1;
  return static_cast<std::int64_t>(value);
}

// The header block of the last response: curl hands over every response of a followed
// redirect, each starting with its status line.
std::string_view LastResponse(std::string_view headers) {
  std::size_t start = 0;
  for (std::size_t at = 0; at < headers.size();) {
    if (headers.compare(at, 5, "HTTP/") == 0) start = at;
    const std::size_t line_end = headers.find('\n', at);
    if (line_end == std::string_view::npos) break;
    at = line_end + 1;
  }
  return headers.substr(start);
}

// The header text of one exchange, redirects included, is far below this; a server that
// sends header lines without end is cut off.
constexpr std::uint64_t kMaxHeaderBytes = 256 * 1024;

// A received text and how long it may grow.
struct Sink {
  ResponseBuffer& buffer;
  std::uint64_t keep;
  bool too_long = false;
};

std::size_t WriteBounded(char* data, std::size_t size, std::size_t count, void* sink_pointer) {
  auto& sink = *static_cast<Sink*>(sink_pointer);
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(size, count, &bytes)) return 0;
  if (bytes > sink.keep - sink.buffer.size()) {
    sink.too_long = true;
    return 0;  // stops the transfer
  }
  return WriteMemoryCallback(data, size, count, &sink.buffer);
}

}  // namespace

std::chrono::milliseconds RequestDeadline(const HttpLimits& limits, std::uint64_t span) {
  const std::uint64_t rate = std::max<std::uint64_t>(limits.rate, 1);
  // Whole milliseconds, without overflow for any span.
  const std::uint64_t extra = span / rate * 1000 + span % rate * 1000 / rate;
  const std::uint64_t cap = static_cast<std::uint64_t>(std::chrono::milliseconds::max().count() / 2);
  return limits.base + std::chrono::milliseconds(std::min(extra, cap));
}

std::size_t WriteMemoryCallback(char* data, std::size_t size, std::size_t count, void* buffer) {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(size, count, &bytes)) return 0;
  try {
    static_cast<ResponseBuffer*>(buffer)->append(data, bytes);
  } catch (const std::exception&) {  // std::bad_alloc, std::length_error
    return 0;
  }
  return bytes;
}

std::int64_t getContentLength(std::string_view headers) {
  std::int64_t content_length = -1;
  std::string_view block = LastResponse(headers);
  while (!block.empty()) {
    const std::size_t line_end = block.find('\n');
    const std::string_view line = block.substr(0, line_end);
    block = line_end == std::string_view::npos ? std::string_view() : block.substr(line_end + 1);

    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (SameName(name, "Content-Range")) {
      // "bytes 0-10/1234": the total follows the slash; "*" means unknown. The part's
      // Content-Length is no file length, so there is no falling back to it.
      const std::size_t slash = value.find('/');
      return slash == std::string_view::npos ? -1 : ParseLength(Trim(value.substr(slash + 1)));
    }
    if (content_length == -1 && SameName(name, "Content-Length")) content_length = ParseLength(value);
  }
  return content_length;
}

std::vector<std::string> RequestHeaderLines(const RemoteRequest& request, const std::string& range) {
  std::vector<std::string> lines = request.header_lines;
  if (!range.empty()) lines.push_back("Range: bytes=" + range);
  lines.push_back("Connection:keep-alive");
  return lines;
}

HttpExchange::HttpExchange(const HttpLimits& limits) : curl_(curl_easy_init()), limits_(limits) {
  if (curl_ == nullptr) throw StrException("curl init fail. ");
}

HttpExchange::~HttpExchange() { curl_easy_cleanup(curl_); }

HttpResponse HttpExchange::Perform(const RemoteRequest& request, ByteSpan span) {
  const std::uint64_t keep = span.size() + std::min(limits_.slack, UINT64_MAX - span.size());
  return Send(request, std::to_string(span.first) + "-" + std::to_string(span.last), keep,
              RequestDeadline(limits_, span.size()));
}

HttpResponse HttpExchange::PerformForHeaders(const RemoteRequest& request) {
  return Send(request, "", 0, RequestDeadline(limits_, 0));
}

HttpResponse HttpExchange::Send(const RemoteRequest& request, const std::string& range, std::uint64_t keep,
                                std::chrono::milliseconds deadline) {
  HttpResponse response;
  curl_slist* header_list = nullptr;
  for (const std::string& line : RequestHeaderLines(request, range)) {
    curl_slist* longer = curl_slist_append(header_list, line.c_str());
    if (longer == nullptr) {
      curl_slist_free_all(header_list);
      response.result = CURLE_OUT_OF_MEMORY;
      return response;
    }
    header_list = longer;
  }
  Sink headers{response.headers, kMaxHeaderBytes};
  Sink body{response.body, keep};

  // The reset keeps the connection, so the next request to the server reuses it.
  curl_easy_reset(curl_);
  curl_easy_setopt(curl_, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.stall.count()));
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(std::min<std::int64_t>(deadline.count(), LONG_MAX)));
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, WriteBounded);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &headers);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, WriteBounded);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body);
  // A body announced longer than may be kept fails before it travels.
  if (!range.empty()) {
    curl_easy_setopt(curl_, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::uint64_t>(keep, INT64_MAX)));
  }

  // The body's size is always given: without it a POST would read its body from
  // standard input, and it keeps NUL bytes.
  const auto set_body = [&] {
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, request.body.data());
  };
  if (request.method == "POST") {
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    set_body();
  } else if (request.method != "GET") {
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!request.body.empty()) set_body();
  }

  response.result = curl_easy_perform(curl_);
  response.too_long = body.too_long || response.result == CURLE_FILESIZE_EXCEEDED;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &response.status);
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(header_list);
  return response;
}

}  // namespace vro
