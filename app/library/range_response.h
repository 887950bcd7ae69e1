// Byte-range answers for book resources: one "bytes=" range gives 206 with Content-Range,
// anything else (absent, malformed, unsatisfiable) gives the whole resource with 200.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/file.h"
#include "shell/scheme.h"

namespace app {

// A response holding only "Access-Control-Expose-Headers: *", "Content-Type" and
// "Accept-Ranges: bytes", in this order; status 200, empty body.
shell::SchemeResponse resource_headers(const std::string& content_type);

// The answer for `range` over `resource`, held whole in memory. Takes the bytes: a 200
// hands them on, a 206 copies only the slice.
shell::SchemeResponse range_response(const std::string& content_type, std::string resource,
                                     const std::optional<std::string>& range);

// Reads only the requested slice of the file at `path` with one positioned read. Declines
// (nullopt) whenever it cannot answer exactly what range_response would over the whole
// file: bad file, unparsable or unsatisfiable range, short read.
std::optional<shell::SchemeResponse> serve_file_range(const std::string& path, const std::string& content_type,
                                                      const std::string& range);

// The same for a resource that lies unchanged as the `size` bytes at `offset` of the open
// file `file` (a stored ZIP entry, read through the descriptor its directory was read
// from): only the slice is read, and the answer is what range_response would give over
// the resource.
std::optional<shell::SchemeResponse> serve_file_range(const base::Fd& file, uint64_t offset, uint64_t size,
                                                      const std::string& content_type, const std::string& range);

}  // namespace app
