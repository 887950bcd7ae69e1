// The record of one EncryptedData element of META-INF/encryption.xml: the algorithm, the
// resource path (its CipherReference URI) and the compression applied before
// encryption. Records are made by Container::LoadEncryption with only their path read;
// the rest is read on first use (Container::EncryptionInfoForPath).
#pragma once

#include <memory>
#include <string>

#include "engine/model/pointer_type.h"
#include "engine/package/encrypted_data_reader.h"

namespace vro {

class Container;

class EncryptionInfo : public PointerType<EncryptionInfo>, public OwnedBy<Container> {
 public:
  // `element` is what the record's EncryptedData element says; the record keeps it.
  EncryptionInfo(const std::shared_ptr<Container>& owner, EncryptedDataValues element);

  // The EncryptionMethod Algorithm URI as written; empty until parsed.
  const std::string& Algorithm() const { return algorithm_; }
  void SetAlgorithm(std::string algorithm) { algorithm_ = std::move(algorithm); }
  // The CipherReference URI exactly as written: not decoded, not resolved, a leading "/"
  // or "./" kept. The record's key in the container's encryption map.
  const std::string& Path() const { return path_; }
  void SetPath(std::string path) { path_ = std::move(path); }
  // The Compression Method as written; "0" once parsed when there is none.
  const std::string& CompressionMethod() const { return compression_method_; }
  // The Compression OriginalLength: ASCII decimal digits only, never converted here.
  const std::string& OriginalLength() const { return original_length_; }
  const EncryptedDataValues& EncryptedData() const { return element_; }
  bool IsParsed() const { return parsed_; }

  // Reads the CipherReference URI into Path(); false when there is none.
  bool ParsePathOnly();
  // Reads every field. False, leaving IsParsed() false, when the element has no
  // Algorithm or no URI, or an OriginalLength that is not all digits; the fields read
  // before the failing one keep their new values.
  bool ParseXML();

 private:
  EncryptedDataValues element_;
  std::string algorithm_;
  std::string path_;
  std::string compression_method_;
  std::string original_length_;
  bool parsed_ = false;
};

}  // namespace vro
