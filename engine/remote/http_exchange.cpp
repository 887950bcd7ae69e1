#include "engine/remote/http_exchange.h"

#include <charconv>
#include <exception>

#include "engine/archive/str_exception.h"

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

std::size_t DiscardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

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

HttpResponse HttpExchange::Perform(const RemoteRequest& request, const std::string& range, Deadline deadline,
                                   Body body) {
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
  if (deadline == Deadline::kOpening) {
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.opening.count()));
  }
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, WriteMemoryCallback);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &response.headers);
  if (body == Body::kKeep) {
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, WriteMemoryCallback);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &response.body);
  } else {
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, DiscardBody);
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
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &response.status);
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(header_list);
  return response;
}

}  // namespace vro
