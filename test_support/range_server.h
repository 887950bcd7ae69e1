// A loopback HTTP server for the ZIP-over-HTTP tests and benchmark: serves files by path
// to GET, POST and PUT, answers "bytes=a-b" ranges itself (clamped to the file), logs
// every request, and has per-path switches for the ways real servers differ.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/remote/http_exchange.h"
#include "test_support/loopback_server.h"

namespace vro::testing {

enum class Quirk {
  kNone,
  kIgnoreRange,  // 200 with the whole file to every request
  kNoLength,     // chunked, no Content-Length or Content-Range
  kLowerCase,    // range answers name "content-range" in lower case
  kShortParts,   // range answers carry at most 4 bytes (and say so)
  kStall,        // a range starting past 0 gets no answer until the server stops
  kEndless,      // 200 to every request, a chunked body without end
  kHugeLength,   // 200 to every request, announcing 4 GiB and streaming it
  kTrickle,      // answers as asked, the body at 2 bytes a second
};

struct LoggedRequest {
  std::string method;
  std::string path;
  std::string target;  // path and query as sent
  httplib::Headers headers;
  std::string body;

  // The value of a header, "<none>" when it wasn't sent.
  std::string Header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? "<none>" : found->second;
  }
};

class RangeServer {
 public:
  RangeServer() {
    const auto answer = [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); };
    server_.routes().Get(".*", answer).Post(".*", answer).Put(".*", answer);
    // Headers and body leave in separate writes; without this each answer waits for a
    // delayed acknowledgement.
    server_.routes().set_tcp_nodelay(true);
    server_.start();
  }
  ~RangeServer() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    stop_.notify_all();
  }

  void Serve(const std::string& path, std::string bytes, Quirk quirk = Quirk::kNone) {
    std::lock_guard lock(mutex_);
    files_[path] = {std::move(bytes), quirk};
  }
  // 302 from `from` to `to` (a path of this server), with a body of its own, so the
  // redirect carries a Content-Length that is not the file's.
  void Redirect(const std::string& from, const std::string& to) { RedirectToUrl(from, Url(to)); }
  // The same to any URL, another server's included.
  void RedirectToUrl(const std::string& from, const std::string& url) {
    std::lock_guard lock(mutex_);
    redirects_[from] = url;
  }

  // Range requests for `path` that start at `offset` get no answer until Release() or
  // the server stops.
  void HoldAt(const std::string& path, std::uint64_t offset) {
    std::lock_guard lock(mutex_);
    holds_[path] = offset;
  }
  // Waits until `count` requests are held at once; false when that did not happen
  // within `timeout`.
  bool WaitHeld(std::size_t count, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return stop_.wait_for(lock, timeout, [&] { return held_ >= count; });
  }
  std::size_t Held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    holds_.clear();
    stop_.notify_all();
  }

  std::string Url(const std::string& path) const { return server_.url(path); }

  std::vector<LoggedRequest> Log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  // Body bytes sent since the last ClearLog.
  std::uint64_t BytesSent() const {
    std::lock_guard lock(mutex_);
    return bytes_sent_;
  }
  void ClearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
    bytes_sent_ = 0;
  }

 private:
  struct File {
    std::string bytes;
    Quirk quirk;
  };

  struct Range {
    bool asked = false;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
  };

  // "bytes=a-b" or "bytes=a-", b clamped to the last byte; not asked for anything else.
  static Range ParseRange(const std::string& value, std::uint64_t size) {
    Range range;
    const std::size_t dash = value.find('-');
    if (value.rfind("bytes=", 0) != 0 || dash == std::string::npos) return range;
    try {
      range.first = std::stoull(value.substr(6, dash - 6));
      range.last = dash + 1 < value.size() ? std::stoull(value.substr(dash + 1)) : UINT64_MAX;
    } catch (const std::exception&) {
      return range;
    }
    if (size > 0) range.last = std::min(range.last, size - 1);
    range.asked = range.first <= range.last || range.first >= size;
    return range;
  }

  void Answer(const httplib::Request& req, httplib::Response& res) {
    // Ranges are answered here, with the quirks, not by cpp-httplib.
    const_cast<httplib::Request&>(req).ranges.clear();
    std::unique_lock lock(mutex_);
    log_.push_back({req.method, req.path, req.target, req.headers, req.body});
    if (const auto to = redirects_.find(req.path); to != redirects_.end()) {
      res.status = 302;
      res.set_header("Location", to->second);
      res.set_content("moved", "text/plain");
      return;
    }
    const auto found = files_.find(req.path);
    if (found == files_.end()) {
      res.status = 404;
      res.set_content("no such file", "text/plain");
      return;
    }
    const File& file = found->second;
    const std::uint64_t size = file.bytes.size();
    Range range = ParseRange(req.get_header_value("Range"), size);

    if (const auto hold = holds_.find(req.path); hold != holds_.end() && range.asked && range.first == hold->second) {
      ++held_;
      stop_.notify_all();
      stop_.wait(lock, [&] { return stopping_ || !holds_.contains(req.path); });
      --held_;
    }
    if (file.quirk == Quirk::kEndless || file.quirk == Quirk::kHugeLength) {
      res.status = 200;
      const auto stream = [this](std::size_t, httplib::DataSink& sink) {
        const std::string zeros(64 * 1024, '\0');
        if (!sink.write(zeros.data(), zeros.size())) return false;
        std::lock_guard lock(mutex_);
        bytes_sent_ += zeros.size();
        return !stopping_;
      };
      if (file.quirk == Quirk::kEndless) {
        res.set_chunked_content_provider("application/octet-stream", stream);
      } else {
        res.set_content_provider(std::size_t{4} << 30, "application/octet-stream",
                                 [stream](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   return stream(offset, sink);
                                 });
      }
      return;
    }
    if (file.quirk == Quirk::kStall && range.asked && range.first > 0) {
      // Until the server stops: a client without a stall limit would hang here.
      stop_.wait(lock, [&] { return stopping_; });
      res.status = 503;
      return;
    }
    if (file.quirk == Quirk::kIgnoreRange || file.quirk == Quirk::kNoLength) range.asked = false;
    if (range.asked && range.first >= size) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }

    if (file.quirk == Quirk::kShortParts) range.last = std::min(range.last, range.first + 3);
    std::string body;
    if (range.asked) {
      body = file.bytes.substr(range.first, range.last - range.first + 1);
      res.status = 206;
      res.set_header(file.quirk == Quirk::kLowerCase ? "content-range" : "Content-Range",
                     "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                         std::to_string(size));
    } else {
      body = file.bytes;
      res.status = 200;
    }
    bytes_sent_ += body.size();
    if (file.quirk == Quirk::kTrickle) {
      const std::size_t size = body.size();
      res.set_content_provider(size, "application/octet-stream",
                               [this, body = std::move(body)](std::size_t offset, std::size_t,
                                                              httplib::DataSink& sink) {
                                 if (!sink.write(body.data() + offset,
                                                 std::min<std::size_t>(2, body.size() - offset)))
                                   return false;
                                 std::unique_lock lock(mutex_);
                                 return !stop_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_; });
                               });
    } else if (file.quirk == Quirk::kNoLength) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [body = std::move(body)](std::size_t offset, httplib::DataSink& sink) {
                                         if (offset < body.size())
                                           sink.write(body.data() + offset, body.size() - offset);
                                         else sink.done();
                                         return true;
                                       });
    } else {
      res.set_content(std::move(body), "application/octet-stream");
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::map<std::string, File> files_;
  std::map<std::string, std::string> redirects_;  // to URLs
  std::map<std::string, std::uint64_t> holds_;
  std::size_t held_ = 0;
  std::vector<LoggedRequest> log_;
  std::uint64_t bytes_sent_ = 0;
  // Last: stops (and joins its handlers) before the state above goes.
  test_support::LoopbackServer server_;
};

// Limits short enough that a stalled or silent server fails a test in seconds.
inline HttpLimits QuickLimits() {
  HttpLimits limits;
  limits.connect = std::chrono::seconds(2);
  limits.base = std::chrono::seconds(2);
  limits.stall = std::chrono::seconds(1);
  return limits;
}

}  // namespace vro::testing
