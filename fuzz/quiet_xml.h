// libxml2's diagnostics for broken documents would drown the fuzzer's own output; the
// targets that parse XML call this first. (libxml2 keeps the handler per thread.)
#pragma once

#include <libxml/xmlerror.h>

namespace fuzz {

inline void Silent(void*, const char*, ...) {}

inline void QuietXml() { xmlSetGenericErrorFunc(nullptr, Silent); }

}  // namespace fuzz
