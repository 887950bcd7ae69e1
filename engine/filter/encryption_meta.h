// What the encryption record and the manifest item say about one resource, gathered for
// the content filters and for the engine interface's encryption map.
#pragma once

#include <map>
#include <string>

namespace vro::filter {

struct EncryptionMeta {
  std::string algorithm;          // the record's Algorithm URI
  std::string path;               // the record's CipherReference URI, as written
  std::string compressionMethod;  // "8" for deflate, "0" when the record names none
  // The OriginalLength text: decimal digits only, the length before compression. Left as
  // text; consumers parse it, checked, when they need the number.
  std::string declaredLength;
  std::string mediaType;                          // the manifest item's media type
  std::map<std::string, std::string> properties;  // from the registrant's extractor
};

}  // namespace vro::filter
