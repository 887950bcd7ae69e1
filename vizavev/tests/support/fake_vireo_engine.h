// A scripted stand-in for the package engine's flat interface (vireo_api.h), so tests can
// drive every branch of the engine client: include it in exactly one test file of a test
// program; its definitions take the place of the engine library's.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vireo_api.h"

struct vireo_handle {
  int unused;
};

namespace vizavev::testing {

struct FakeEngine {
  struct Read {
    int rc = 0;
    std::string bytes;            // what the engine hands out on rc 0
    std::string error;            // last error text on rc != 0
    int code = 0;                 // last status code on rc != 0
    bool absurd_length = false;   // report a length no copy can hold
  };

  int open_rc = 0;
  std::string open_error;
  int open_code = 0;
  std::map<std::string, Read> reads;  // by path; any other path: rc 4, status 20
  std::function<void(const std::string&)> on_open;  // runs inside every open, before it answers

  std::vector<std::string> opened;      // paths as the engine saw them
  std::vector<std::string> read_paths;
  int closes = 0;
  std::set<void*> live_buffers;  // handed out and not yet given back
  vireo_handle package{};

  void refuse_open(int rc, std::string error, int code) {
    open_rc = rc;
    open_error = std::move(error);
    open_code = code;
  }
  void serve(std::string path, std::string bytes) { reads[std::move(path)] = Read{0, std::move(bytes), "", 0, false}; }
  void refuse_read(std::string path, int rc, std::string error, int code) {
    reads[std::move(path)] = Read{rc, "", std::move(error), code, false};
  }
  // The read succeeds but reports a length that no copy can hold.
  void serve_uncopyable(std::string path) { reads[std::move(path)] = Read{0, "x", "", 0, true}; }

  static FakeEngine& get() {
    static FakeEngine engine;
    return engine;
  }
  static void reset() { get() = FakeEngine(); }
};

namespace fake_detail {
inline thread_local std::string error_text;
inline thread_local int error_code = 0;
inline int report(int rc, std::string text, int code) {
  error_text = std::move(text);
  error_code = code;
  return rc;
}
}  // namespace fake_detail

}  // namespace vizavev::testing

extern "C" {

int vireo_epub_open(const char* path, vireo_handle** out_handle) {
  using vizavev::testing::FakeEngine;
  auto& f = FakeEngine::get();
  f.opened.emplace_back(path);
  if (f.on_open) f.on_open(path);
  *out_handle = nullptr;
  if (f.open_rc != 0) return vizavev::testing::fake_detail::report(f.open_rc, f.open_error, f.open_code);
  *out_handle = &f.package;
  return vizavev::testing::fake_detail::report(0, "", 0);
}

int vireo_epub_read(vireo_handle* handle, const char* path, uint8_t** out_buf, size_t* out_len) {
  using vizavev::testing::FakeEngine;
  namespace d = vizavev::testing::fake_detail;
  auto& f = FakeEngine::get();
  if (!handle || !path || !out_buf || !out_len) return d::report(1, "handle/path/out_buf/out_len 가 필요하다", 0);
  f.read_paths.emplace_back(path);
  *out_buf = nullptr;
  *out_len = 0;
  auto it = f.reads.find(path);
  if (it == f.reads.end()) return d::report(4, "There is no such resource in opf", 20);
  const auto& r = it->second;
  if (r.rc != 0) return d::report(r.rc, r.error, r.code);
  auto* buf = static_cast<uint8_t*>(std::malloc(r.bytes.size() > 0 ? r.bytes.size() : 1));
  if (!r.bytes.empty()) std::memcpy(buf, r.bytes.data(), r.bytes.size());
  f.live_buffers.insert(buf);
  *out_buf = buf;
  *out_len = r.absurd_length ? SIZE_MAX : r.bytes.size();
  return d::report(0, "", 0);
}

void vireo_free(void* buffer) {
  vizavev::testing::FakeEngine::get().live_buffers.erase(buffer);
  std::free(buffer);
}

int vireo_epub_close(vireo_handle* handle) {
  if (handle) ++vizavev::testing::FakeEngine::get().closes;
  return vizavev::testing::fake_detail::report(0, "", 0);
}

const char* vireo_last_error(void) { return vizavev::testing::fake_detail::error_text.c_str(); }

int vireo_last_error_code(void) { return vizavev::testing::fake_detail::error_code; }

}  // extern "C"
