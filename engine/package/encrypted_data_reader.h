// The EncryptedData elements of META-INF/encryption.xml, read in one pass of the parser:
// a package that compresses every chapter lists thousands of them, and a whole tree, its
// queries and its teardown were most of the time a package took to open. No DTD declares
// entities or attribute defaults for it (no DTD declaration reaches the parse, and no
// external one is loaded), so the elements as the parser reports them are what a tree
// would hold.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/xml/input_buffer.h"

namespace vro {

// What one EncryptedData element says: the first value, in document order, of each query
// its record is read with ("./enc:EncryptionMethod/@Algorithm",
// "./enc:CipherData/enc:CipherReference/@URI", and "./enc:EncryptionProperties/
// enc:EncryptionProperty/ns:Compression/" with "@Method" and "@OriginalLength");
// nullopt where the query finds nothing.
struct EncryptedDataValues {
  std::optional<std::string> algorithm;
  std::optional<std::string> uri;
  std::optional<std::string> method;
  std::optional<std::string> original_length;
};

struct EncryptedDataList {
  std::vector<EncryptedDataValues> records;  // in document order
  bool over_limit = false;                   // the document lists more; reading stopped there
};

// The EncryptedData elements the query "/ocf:encryption/enc:EncryptedData" finds in the
// document `source` holds, parsed as every package document is (`url` names it), but not
// recovered: a document that is not well formed lists nothing and throws
// std::runtime_error "'<url>' is not well-formed XML (line N: <the parser's error>)", and
// one whose root is not OCF's encryption throws "'<url>' has the root element '<name>',
// not OCF's encryption".
// What the records keep is counted against `budget`, the book's, as they are read. Stops
// once more than `limit` are found, so memory stays bounded by the limit. Throws what the
// parse throws otherwise: what the source throws, or the refusal of a document past the
// parser's bounds or the budget (xml::ParseGuard).
EncryptedDataList ReadEncryptedData(xml::InputBuffer& source, const char* url, std::size_t limit,
                                    xml::ParseBudget& budget);

}  // namespace vro
