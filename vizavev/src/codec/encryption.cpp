#include "vizavev/codec/encryption.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/open_account.h"
#include "base/text.h"
#include "vizavev/publication/paths.h"
#include "vizavev/xml/xml.h"

namespace vizavev::codec {
namespace {

// The first element of each kind a record is read from, among the descendants of one
// EncryptedData element in document order.
struct RecordParts {
  std::optional<xml::Element> reference;    // CipherReference (XML Encryption)
  std::optional<xml::Element> method;       // EncryptionMethod (XML Encryption)
  std::optional<xml::Element> compression;  // Compression (compression namespace)
};

// The refusal of what `held` holds of the document, once the account would not give it more.
base::Error refusal(const base::Held& held) {
  return base::refusal(held, [](uint64_t size, uint64_t ceiling) {
    return base::check_document_tree(kEncryptionPath, size, ceiling);
  });
}

// Finds the parts of every EncryptedData element (XML Encryption) in one walk of the
// document, with the namespaces in scope as it goes: a document of a million elements
// under ancestors of many attributes, or of EncryptedData elements nested deep, costs its
// size, not its size times either.
class RecordWalk {
 public:
  // The records are held in `account`, which must outlive the walk.
  explicit RecordWalk(base::OpenAccount& account) : held_(account) {}

  // The records in the document order of their EncryptedData elements.
  const std::vector<RecordParts>& records() const { return records_; }
  // Whether the account had room for every record.
  bool complete() const { return complete_; }
  // The account's refusal, when it had not.
  base::Error refusal() const { return codec::refusal(held_); }

  // Walks `element` and the elements below it. The XML layer bounds the nesting depth,
  // and with it this recursion.
  void walk(const xml::Element& element) {
    const std::string_view ns = scope_.enter(element);
    const std::string_view local = element.local_name();
    const bool data = local == "EncryptedData" && ns == kXmlEncNamespace;
    if (ns == kXmlEncNamespace && local == "CipherReference") found(&RecordParts::reference, element);
    if (ns == kXmlEncNamespace && local == "EncryptionMethod") found(&RecordParts::method, element);
    if (ns == kCompressionNamespace && local == "Compression") found(&RecordParts::compression, element);
    if (data) {
      if (!base::make_room(records_, 1, held_) || !base::make_room(open_, 1, held_)) {
        complete_ = false;
        return scope_.leave();
      }
      open_.push_back(records_.size());
      records_.emplace_back();
    }
    for (auto node = element.first_node(); node && complete_; node = node->next()) {
      if (node->is_element()) walk(node->element());
    }
    if (data) {
      // A record without a reference lists nothing: the last one goes as it closes, so
      // that millions of empty records keep none.
      if (open_.back() + 1 == records_.size() && !records_.back().reference) records_.pop_back();
      open_.pop_back();
      for (size_t& first : lacking_) first = std::min(first, open_.size());
    }
    scope_.leave();
  }

 private:
  using Part = std::optional<xml::Element> RecordParts::*;

  // `element` is the first part of its kind below every open record that lacks one. Those
  // are the records opened since the last such part, the innermost ones: each is given it
  // once.
  void found(Part part, const xml::Element& element) {
    size_t& first = lacking_[part == &RecordParts::reference ? 0 : part == &RecordParts::method ? 1 : 2];
    for (size_t i = first; i < open_.size(); ++i) records_[open_[i]].*part = element;
    first = open_.size();
  }

  xml::NamespaceScope scope_;
  std::vector<RecordParts> records_;
  std::vector<size_t> open_;  // the records whose EncryptedData is being walked, outermost first
  // For each kind of part, the first of open_ that lacks one: it and those after it do.
  size_t lacking_[3] = {0, 0, 0};
  base::Held held_;
  bool complete_ = true;
};

// What one parse lists: every algorithm, every declared length, and the items declared
// stored compressed.
struct Listed {
  AlgorithmMap algorithms;
  LengthMap lengths;
  std::unordered_set<std::string> compressed;
};

// What one entry of a map takes: its node, its bucket and the heap its strings need.
uint64_t entry_bytes(const std::string& key, const std::string* value) {
  const auto heap = [](const std::string& text) { return text.size() < 16 ? 0 : text.capacity() + 17; };
  return 96 + heap(key) + (value ? heap(*value) : 0);
}

// Reads `document` in `account`, and holds the maps it makes there as they grow. Fails with
// the parser's description, the account's refusal, or, with `ocf_root`, for a root other
// than OCF's encryption.
base::Result<Listed> read_listed(std::string document, base::OpenAccount& account, bool ocf_root) {
  TRY_ASSIGN(const xml::Document doc, xml::Document::parse(std::move(document), kEncryptionPath, account));
  const xml::Element root = doc.root();
  if (ocf_root && !(root.named("encryption") && root.namespace_uri() == kOcfNamespace)) {
    return base::err("루트 요소가 OCF의 encryption이 아닙니다");
  }
  RecordWalk walk(account);
  walk.walk(root);
  if (!walk.complete()) return walk.refusal();
  Listed listed;
  base::Held held(account);
  for (const RecordParts& parts : walk.records()) {
    if (!parts.reference) continue;
    const auto uri = parts.reference->attr("URI");
    if (!uri) continue;
    const std::string path = publication::zip_entry_path(*uri);
    if (parts.method) {
      if (auto algorithm = parts.method->attr("Algorithm")) {
        std::string& kept = listed.algorithms[path];
        kept = *algorithm;
        if (!held.grow(entry_bytes(path, &kept))) return refusal(held);
      }
    }
    if (parts.compression) {
      const auto original = parts.compression->attr("OriginalLength");
      if (const auto length = original ? base::parse_unsigned_decimal(*original) : std::nullopt) {
        listed.lengths[path] = *length;
        if (!held.grow(entry_bytes(path, nullptr))) return refusal(held);
      }
      // Method "0" is stored as it is; a missing Method says the same.
      const auto method = parts.compression->attr("Method");
      if (method && *method != "0") {
        if (listed.compressed.insert(path).second && !held.grow(entry_bytes(path, nullptr))) return refusal(held);
      } else {
        listed.compressed.erase(path);
      }
    }
  }
  return listed;
}

// The entries the resource reader acts on: AES-256-CBC (refused), base64 (decoded), and
// items stored compressed (refused, unless AES-encrypted too, which says more).
AlgorithmMap protection_of(Listed listed) {
  AlgorithmMap protection = std::move(listed.algorithms);
  std::erase_if(protection, [](const auto& entry) {
    return entry.second != kAes256CbcAlgorithm && entry.second != kBase64Algorithm;
  });
  for (const std::string& path : listed.compressed) {
    auto [entry, added] = protection.try_emplace(path, kCompressionNamespace);
    if (!added && entry->second != kAes256CbcAlgorithm) entry->second = kCompressionNamespace;
  }
  return protection;
}

// A document read on its own, as if by an open holding nothing else; one that cannot be
// read lists nothing.
Listed read_listed(std::string_view document) {
  base::OpenAccount account;
  auto listed = read_listed(std::string(document), account, false);
  return listed.ok() ? std::move(listed).value() : Listed{};
}

// What the book keeps of `listed`, held in `account` for the rest of the open; refused
// when the account has no room for it.
base::Result<EncryptionMaps> kept_maps(Listed listed, base::OpenAccount& account) {
  LengthMap declared = std::move(listed.lengths);
  EncryptionMaps maps{protection_of(std::move(listed)), std::move(declared)};
  uint64_t kept = 0;
  for (const auto& [path, algorithm] : maps.protection) kept += entry_bytes(path, &algorithm);
  for (const auto& [path, length] : maps.declared) kept += entry_bytes(path, nullptr);
  if (!account.take(kept)) return base::check_document_tree(kEncryptionPath, kept, account.left()).take_error();
  return maps;
}

}  // namespace

AlgorithmMap parse_encryption_xml(std::string_view document) { return read_listed(document).algorithms; }

AlgorithmMap protection_entries(std::string_view document) { return protection_of(read_listed(document)); }

LengthMap declared_lengths(std::string_view document) { return read_listed(document).lengths; }

// What the parse held goes back before the maps the book keeps are counted.
EncryptionMaps encryption_maps(std::string document, base::OpenAccount& account) {
  base::Result<Listed> listed = read_listed(std::move(document), account, false);
  if (!listed.ok()) return {};
  auto maps = kept_maps(std::move(listed).value(), account);
  return maps.ok() ? std::move(maps).value() : EncryptionMaps{};
}

base::Result<EncryptionMaps> required_encryption_maps(std::string document, base::OpenAccount& account) {
  base::Result<Listed> listed = read_listed(std::move(document), account, true);
  if (!listed.ok()) return unreadable_encryption(listed.take_error());
  return kept_maps(std::move(listed).value(), account);
}

base::Error unreadable_encryption(base::Error cause) {
  if (cause.kind == base::ErrorKind::kTooLarge) return cause;
  return base::err("암호화 문서를 읽을 수 없습니다: '" + std::string(kEncryptionPath) + "' (" + cause.text + ")",
                   base::ErrorKind::kUnreadableEncryption);
}

}  // namespace vizavev::codec
