// A scripted stand-in for the package engine's flat interface (vireo_api.h), so tests can
// drive every branch of an engine client, including those a real package cannot reach.
// Link the vireo_engine_fake target: its objects take the place of the engine library's
// functions in that test program.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/api/vireo_api.h"

namespace vireo::fake {

struct FakeEngine {
  struct Read {
    int rc = 0;
    std::string bytes;           // what the engine hands out on rc 0
    std::string error;           // last error text on rc != 0
    int code = 0;                // last status code on rc != 0
    bool absurd_length = false;  // report a length no copy can hold
  };

  int open_rc = 0;
  std::string open_error;
  int open_code = 0;
  std::map<std::string, Read> reads;                // by path; any other path: rc 4, status 20
  std::function<void(const std::string&)> on_open;  // runs inside every open, before it answers

  std::vector<std::string> opened;  // paths as the engine saw them
  std::vector<std::string> read_paths;
  int closes = 0;
  std::set<void*> live_buffers;  // handed out and not yet given back

  void refuse_open(int rc, std::string error, int code) {
    open_rc = rc;
    open_error = std::move(error);
    open_code = code;
  }
  void serve(std::string path, std::string bytes) {
    reads[std::move(path)] = Read{0, std::move(bytes), "", 0, false};
  }
  void refuse_read(std::string path, int rc, std::string error, int code) {
    reads[std::move(path)] = Read{rc, "", std::move(error), code, false};
  }
  // The read succeeds but reports a length that no copy can hold.
  void serve_uncopyable(std::string path) { reads[std::move(path)] = Read{0, "x", "", 0, true}; }

  static FakeEngine& get();
  static void reset();
};

}  // namespace vireo::fake
