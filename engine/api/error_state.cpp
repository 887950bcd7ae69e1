// Apart from vireo_api.cpp so that a program linking the scripted fake engine in its
// place never needs that file's object for the string code this one holds.
#include "engine/api/error_state.h"

#include "engine/api/status.h"

namespace vro::api {

std::string& LastErrorText() {
  thread_local std::string text;
  return text;
}

int& LastErrorCode() {
  thread_local int code = 0;
  return code;
}

}  // namespace vro::api

void vireo_set_last_error(const std::string& text) { vro::api::LastErrorText() = text; }
