// Stands in for the package engine until it is built: every package is refused, so the
// reading core serves marked packages from their ZIP structure and records why.
#include <cstdlib>
#include <string>

#include "vireo_api.h"

namespace {

thread_local std::string last_error_text;
thread_local int last_error_code = 0;

int report(int rc, const char* text) {
  last_error_text = text;
  last_error_code = 0;
  return rc;
}

}  // namespace

extern "C" {

int vireo_epub_open(const char* path, vireo_handle** out_handle) {
  if (!path || !out_handle) return report(1, "path/out_handle 가 필요하다");
  *out_handle = nullptr;
  return report(VIREO_ERR_OPEN, "the package engine is not built into this program; vireo packages cannot be opened");
}

int vireo_epub_read(vireo_handle* handle, const char* path, uint8_t** out_buf, size_t* out_len) {
  if (!handle || !path || !out_buf || !out_len) return report(1, "handle/path/out_buf/out_len 가 필요하다");
  // No handle can exist without an engine; nothing to read.
  *out_buf = nullptr;
  *out_len = 0;
  return report(4, "the package engine is not built into this program");
}

void vireo_free(void* buffer) { std::free(buffer); }

int vireo_epub_close(vireo_handle*) { return report(0, ""); }

const char* vireo_last_error(void) { return last_error_text.c_str(); }

int vireo_last_error_code(void) { return last_error_code; }

}  // extern "C"
