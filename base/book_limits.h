// The ceilings every road into a book file applies, the reading core's and the package
// engine's alike: one rule, one text, so a book is refused the same way whoever reads it.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace base {

// The largest structural document a reader parses (container, package document,
// encryption.xml, navigation document, NCX, SMIL, DTBook, manifest JSON).
inline constexpr uint64_t kDocumentCeiling = 64u << 20;
// Above this size, compressed data may expand at most kMaxExpansion times.
inline constexpr uint64_t kExpansionFloor = 64u << 20;
inline constexpr uint64_t kMaxExpansion = 100;

// Fails with "문서가 너무 큽니다: '<name>' (N 바이트, 상한 M 바이트)" when `size` is above
// kDocumentCeiling.
Status check_document_size(std::string_view name, uint64_t size);

// Fails with "entry expands too far: N bytes from M compressed bytes" when `size` bytes
// from `compressed` bytes break the expansion rule.
Status check_expansion(uint64_t size, uint64_t compressed);

// The most bytes that `compressed` bytes may expand to under the rule.
uint64_t expansion_limit(uint64_t compressed);

}  // namespace base
