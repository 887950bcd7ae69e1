/*
 * Implements the flat interface's C functions over one process-wide FakeEngine that a test scripts
 * beforehand and inspects afterwards. Open records the path, runs on_open, then either fails with
 * the scripted rc, text and code or hands out the address of one static handle. Read looks the
 * path up in reads and hands out a malloc'd copy, tracked in live_buffers until vireo_free. Open,
 * read and close set the calling thread's last error text and code.
 */
#include "engine/api/fake/fake_vireo_engine.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

struct vireo_handle {
  int unused;
};

namespace vireo::fake {
namespace {

// Every successful open hands out this same address, so two opens give equal handles.
vireo_handle package{};
thread_local std::string error_text;
thread_local int error_code = 0;

// Stores the calling thread's last error and passes rc through, so each branch returns in one
// expression.
int report(int rc, std::string text, int code) {
  error_text = std::move(text);
  error_code = code;
  return rc;
}

}  // namespace

FakeEngine& FakeEngine::get() {
  static FakeEngine engine;
  return engine;
}

// Replaces the whole singleton with a default one, clearing scripts and records alike.
void FakeEngine::reset() { get() = FakeEngine(); }

}  // namespace vireo::fake

using vireo::fake::FakeEngine;

extern "C" {

const char* zizad_ozuvido(void) { return "fake engine"; }

int vireo_init(void) { return 0; }

int vireo_epub_open(const char* path, vireo_handle** out_handle) {
  auto& f = FakeEngine::get();
  f.opened.emplace_back(path);
  if (f.on_open) f.on_open(path);
  *out_handle = nullptr;
  if (f.open_rc != 0) return vireo::fake::report(f.open_rc, f.open_error, f.open_code);
  *out_handle = &vireo::fake::package;
  return vireo::fake::report(0, "", 0);
}

int vireo_epub_read(vireo_handle* handle, const char* path, uint8_t** out_buf, size_t* out_len) {
  auto& f = FakeEngine::get();
  if (!handle || !path || !out_buf || !out_len)
    return vireo::fake::report(1, "handle/path/out_buf/out_len 가 필요하다", 0);
  f.read_paths.emplace_back(path);
  *out_buf = nullptr;
  *out_len = 0;
  auto it = f.reads.find(path);
  // An unscripted path fails as a missing resource: rc 4, status 20.
  if (it == f.reads.end()) return vireo::fake::report(4, "There is no such resource in opf", 20);
  const auto& r = it->second;
  if (r.rc != 0) return vireo::fake::report(r.rc, r.error, r.code);
  // At least one byte, so serve("p", "") still hands out a non-null buffer with length 0 that
  // vireo_free can take back.
  auto* buf = static_cast<uint8_t*>(std::malloc(r.bytes.size() > 0 ? r.bytes.size() : 1));
  if (!r.bytes.empty()) std::memcpy(buf, r.bytes.data(), r.bytes.size());
  // Recorded so a test can check that every handed-out buffer came back; with absurd_length the
  // reported length is SIZE_MAX whatever was copied.
  f.live_buffers.insert(buf);
  *out_buf = buf;
  *out_len = r.absurd_length ? SIZE_MAX : r.bytes.size();
  return vireo::fake::report(0, "", 0);
}

void vireo_free(void* buffer) {
  FakeEngine::get().live_buffers.erase(buffer);
  std::free(buffer);
}

int vireo_epub_close(vireo_handle* handle) {
  // Only a non-null handle counts as a close.
  if (handle) ++FakeEngine::get().closes;
  return vireo::fake::report(0, "", 0);
}

const char* vireo_last_error(void) { return vireo::fake::error_text.c_str(); }

int vireo_last_error_code(void) { return vireo::fake::error_code; }

}  // extern "C"
