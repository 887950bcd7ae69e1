// The standard reason phrases of HTTP status codes, as the download and upload errors
// show them ("404 Not Found").
#pragma once

#include <string>

namespace app {

// The code, a blank and its standard reason phrase; a code without one gets
// "<unknown status code>" ("599 <unknown status code>").
std::string status_text(long code);

}  // namespace app
