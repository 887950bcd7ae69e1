// The reading side of a ZIP package that stays on an HTTP server: a libzip source whose
// every read that misses memory is one HTTP range request.
//
// Three kinds of blocks are held in memory and serve the reads that fall inside them:
//  - the tail: the first block fetched up to the end of the file (libzip's search for
//    the end of the central directory);
//  - the tail cache: once a read has ended at the end of the file, a read of 41 to 99
//    bytes (libzip reading a central directory record outside the tail) fetches
//    everything from its position to the tail, so the rest of the directory needs no
//    further request;
//  - the entry block: before libzip opens an entry, the archive announces how many
//    bytes the entry spans (ExpectRead); from the next read on, reads inside that span
//    fetch up to 4 MiB of it at once, so the local header and the data of an entry of
//    that size cost one request.
// No block is larger than 4 MiB or than what libzip asked for, and no response is kept
// beyond the span asked for and the limits' slack: a longer one fails the read, as does
// a request that outlasts its deadline (see HttpLimits).
#pragma once

#include <zip.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/remote/http_exchange.h"
#include "engine/remote/remote_request.h"

namespace vro {

class HttpState {
 public:
  explicit HttpState(const HttpLimits& limits);
  ~HttpState();
  HttpState(const HttpState&) = delete;
  HttpState& operator=(const HttpState&) = delete;

  // Finds the request `input` stands for, checks that it answers with a ZIP file, learns
  // the file's length and returns a libzip source reading that file. `input` is one of:
  //  - a request text (starts with '{');
  //  - the path of a file holding a request;
  //  - an http:// or https:// URL of the ZIP file, or of a request (a document whose
  //    first ten bytes hold '{').
  // On success the source owns this state (heap-allocated) and deletes it when libzip
  // frees the source. Throws StrException with the reason; `error` receives libzip's.
  zip_source_t* zip_source_from_http_url(const std::string& input, zip_error_t* error);

  // The next read that misses memory starts an entry of `bytes`: reads inside it fetch
  // blocks of up to 4 MiB, and later reads inside a block are served from memory.
  void ExpectRead(std::uint64_t bytes) { expected_ = bytes; }

 private:
  friend zip_int64_t httpReadFileHandle(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command);

  RemoteRequest RequestFor(const std::string& input);
  // A plain GET of bytes 0 to `last` of `url`: at most `last` bytes, never more than
  // arrived. Throws StrException.
  std::string httpread(const std::string& url, std::uint64_t last);
  // The length of what `url` serves, -1 when it isn't learned; the body is discarded.
  std::int64_t httpGetSizeFromURL(const std::string& url);
  // Reads up to `length` bytes at the position: bytes read, or -1 with `error` set.
  zip_int64_t readData(char* buffer, std::uint64_t length, zip_error_t* error);
  // The held bytes from `position` on, nullopt when no block holds it.
  std::optional<std::string_view> Held(std::uint64_t position) const;

  zip_error_t error_;
  HttpExchange exchange_;
  RemoteRequest request_;
  std::uint64_t total_length_ = 0;
  std::uint64_t position_ = 0;
  // A read has ended exactly at the end of the file.
  bool tail_seen_ = false;
  bool tail_cached_ = false;
  // The first read after the tail has shown whether the directory needs the cache.
  bool pattern_decided_ = false;
  std::uint64_t cache_start_ = 0;
  std::string cache_;
  std::uint64_t tail_start_ = 0;
  std::string tail_;
  std::uint64_t expected_ = 0;
  // The end of the announced entry.
  std::uint64_t window_end_ = 0;
  std::uint64_t block_start_ = 0;
  std::string block_;
};

// The libzip source callback; `state` is the HttpState.
zip_int64_t httpReadFileHandle(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command);

}  // namespace vro
