/*
 * Size checks that each compare a byte count with a ceiling and, when it is passed, fail with a
 * message naming both numbers and ErrorKind::kTooLarge. The manifest and positions checks share
 * one private helper, and the expansion pair both tests and bounds decompressed sizes.
 */
#include "base/book_limits.h"

#include <algorithm>
#include <limits>
#include <string>

namespace base {

Status check_document_size(std::string_view name, uint64_t size, uint64_t ceiling) {
  if (size <= ceiling) return {};
  return err("문서가 너무 큽니다: '" + std::string(name) + "' (" + std::to_string(size) + " 바이트, 상한 " +
                 std::to_string(ceiling) + " 바이트)",
             ErrorKind::kTooLarge);
}

Status check_document_tree(std::string_view name, uint64_t tree_bytes, uint64_t ceiling) {
  if (tree_bytes <= ceiling) return {};
  return err("문서 구조가 너무 큽니다: '" + std::string(name) + "' (트리 최대 " + std::to_string(tree_bytes) +
                 " 바이트, 상한 " + std::to_string(ceiling) + " 바이트)",
             ErrorKind::kTooLarge);
}

Status check_book_documents(std::string_view name, uint64_t size, uint64_t left) {
  if (size <= left) return {};
  return err("책의 문서가 너무 많이 풀립니다: '" + std::string(name) + "' (" + std::to_string(size) +
                 " 바이트, 남은 한도 " + std::to_string(left) + " 바이트)",
             ErrorKind::kTooLarge);
}

namespace {

Status check_book_text(std::string_view name, uint64_t size, uint64_t ceiling) {
  if (size <= ceiling) return {};
  return err("책에서 만든 문서가 너무 큽니다: '" + std::string(name) + "' (" + std::to_string(size) +
                 " 바이트, 상한 " + std::to_string(ceiling) + " 바이트)",
             ErrorKind::kTooLarge);
}

}  // namespace

Status check_manifest_text(uint64_t size, uint64_t ceiling) {
  return check_book_text("manifest.json", size, ceiling);
}

Status check_positions_text(uint64_t size, uint64_t ceiling) {
  return check_book_text("positions.json", size, ceiling);
}

Status check_expansion(uint64_t size, uint64_t compressed) {
  // Dividing instead of multiplying keeps the test from overflowing, and integer division lets a
  // size up to 100 × compressed + 99 pass. For example, 1,000,000 compressed bytes allow
  // 100,000,099.
  if (size <= kExpansionFloor || size / kMaxExpansion <= compressed) return {};
  return err("entry expands too far: " + std::to_string(size) + " bytes from " + std::to_string(compressed) +
                 " compressed bytes",
             ErrorKind::kTooLarge);
}

uint64_t expansion_limit(uint64_t compressed) {
  // Past this point compressed × 100 would overflow, so the limit becomes the largest uint64_t.
  if (compressed >= std::numeric_limits<uint64_t>::max() / kMaxExpansion) return std::numeric_limits<uint64_t>::max();
  // This agrees with check_expansion: the + 99 covers what its division rounds away, and the floor
  // lets small entries reach 64 MiB.
  return std::max(kExpansionFloor, compressed * kMaxExpansion + (kMaxExpansion - 1));
}

}  // namespace base
