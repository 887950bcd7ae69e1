/*
 * Does the bookkeeping for OpenAccount and Held: takes and gives back bytes against the ceiling.
 */
#include "base/open_account.h"

namespace base {

bool OpenAccount::take(uint64_t bytes) {
  // Comparing with what is left, rather than adding to held_, cannot overflow.
  if (bytes > left()) return false;
  held_ += bytes;
  return true;
}

void OpenAccount::give_back(uint64_t bytes) { held_ -= bytes; }

Held& Held::operator=(Held&& other) noexcept {
  // On self-move, release would empty this holder before it copies its own fields.
  if (this != &other) {
    release();
    account_ = other.account_;
    bytes_ = other.bytes_;
    refused_ = other.refused_;
    // The source then gives nothing back when it goes.
    other.bytes_ = 0;
  }
  return *this;
}

bool Held::grow(uint64_t more) {
  if (account_ && !account_->take(more)) {
    refused_ = more;
    return false;
  }
  bytes_ += more;
  return true;
}

void Held::shrink(uint64_t less) {
  if (account_) account_->give_back(less);
  bytes_ -= less;
}

Status hold_tree(Held& held, std::string_view name, uint64_t text, uint64_t tree) {
  const uint64_t left = held.account()->left();
  // With 100 left and 150 of text, the tree's ceiling is 0 instead of a wrapped value.
  TRY(check_document_tree(name, tree, std::min(kDocumentTreeCeiling, left - std::min(left, text))));
  held.grow(text + tree);  // fits: the check above leaves room for both
  return {};
}

void Held::release() {
  if (account_ && bytes_ > 0) account_->give_back(bytes_);
  bytes_ = 0;
}

}  // namespace base
