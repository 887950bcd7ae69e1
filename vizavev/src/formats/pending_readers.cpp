// Interim definitions of the format readers that are still being written. Each reader's
// own source file replaces its definition here.
#include "epub/epub_reader.h"
#include "formats/daisy202.h"
#include "formats/daisy3.h"

namespace vizavev {

Result<Book> epub::parse(const std::string&) { return err("EPUB reader not built yet"); }

Result<Book> formats::open_daisy202(const zip::Archive&, const std::string&, const std::string&) {
  return err("DAISY 2.02 reader not built yet");
}

Result<Book> formats::open_daisy3(const zip::Archive&, const std::string&, const std::string&) {
  return err("DAISY 3 reader not built yet");
}

}  // namespace vizavev
