/*
 * Turns the values the SAX reader collected for one EncryptedData element into the record's
 * fields. ParsePathOnly copies only the URI, while ParseXML copies the algorithm, URI and
 * compression values and sets parsed_ only when all its checks pass.
 */
#include "engine/package/encryption_info.h"

#include <algorithm>

namespace vro {
namespace {

bool AllDigits(const std::string& text) {
  // An empty OriginalLength passes as all digits.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

EncryptionInfo::EncryptionInfo(const std::shared_ptr<Container>& owner, EncryptedDataValues element)
    : OwnedBy<Container>(owner), element_(std::move(element)) {}

bool EncryptionInfo::ParsePathOnly() {
  if (!element_.uri) return false;
  path_ = *element_.uri;
  return true;
}

bool EncryptionInfo::ParseXML() {
  if (!element_.algorithm) return false;
  algorithm_ = *element_.algorithm;
  if (!ParsePathOnly()) return false;
  compression_method_ = element_.method.value_or("0");
  if (element_.original_length) {
    if (!AllDigits(*element_.original_length)) return false;
    original_length_ = *element_.original_length;
  }
  parsed_ = true;
  return true;
}

}  // namespace vro
