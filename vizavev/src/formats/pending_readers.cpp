// Interim definitions of the format readers that are still being written. Each reader's
// own source file replaces its definition here.
#include "formats/daisy3.h"

namespace vizavev {

Result<Book> formats::open_daisy3(const zip::Archive&, const std::string&, const std::string&) {
  return err("DAISY 3 reader not built yet");
}

}  // namespace vizavev
