// The flat interface's error state of the calling thread: the last error text and status
// code, kept per thread for vireo_last_error and vireo_last_error_code.
#pragma once

#include <string>

namespace vro::api {

std::string& LastErrorText();
int& LastErrorCode();

}  // namespace vro::api
