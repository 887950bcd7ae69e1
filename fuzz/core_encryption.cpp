// What the reading core takes from META-INF/encryption.xml, and its base64 codec, over
// arbitrary bytes. The maps agree with each other however they are read; base64 accepts
// only canonical text (encoding what it decoded gives the input back), and decodes
// whatever is encoded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vizavev/codec/base64_codec.h"
#include "vizavev/codec/encryption.h"
#include "fuzz/check.h"
#include "support/base64_encode.h"

namespace {

void CheckMaps(std::string_view document) {
  using namespace vizavev::codec;
  const AlgorithmMap all = parse_encryption_xml(document);
  const AlgorithmMap protection = protection_entries(document);
  // An item is protected by its algorithm, or as stored compressed.
  for (const auto& [path, algorithm] : protection) {
    if (algorithm == kCompressionNamespace) continue;
    FUZZ_CHECK(algorithm == kAes256CbcAlgorithm || algorithm == kBase64Algorithm);
    const auto it = all.find(path);
    FUZZ_CHECK(it != all.end() && it->second == algorithm);
  }
  for (const auto& [path, algorithm] : all) {
    if (algorithm == kAes256CbcAlgorithm) FUZZ_CHECK(protection.at(path) == algorithm);
    if (algorithm == kBase64Algorithm) FUZZ_CHECK(protection.contains(path));
  }
  // What a book keeps, read in one pass, is what the maps say one by one; a book that
  // requires the document reads the same, or is refused naming it.
  base::OpenAccount account;
  const EncryptionMaps maps = encryption_maps(std::string(document), account);
  FUZZ_CHECK(maps.protection == protection);
  FUZZ_CHECK(maps.declared == declared_lengths(document));
  base::OpenAccount required_account;
  const auto required = required_encryption_maps(std::string(document), required_account);
  if (required.ok()) {
    FUZZ_CHECK(required->protection == protection);
    FUZZ_CHECK(required->declared == maps.declared);
  } else {
    FUZZ_CHECK(required.error().find("'META-INF/encryption.xml'") != std::string::npos);
  }
}

void CheckBase64(std::string_view bytes) {
  const vizavev::codec::Base64Codec codec;
  const auto decoded = codec.decrypt("", bytes);
  if (decoded) {
    FUZZ_CHECK(vizavev::testing::base64_encode(*decoded) == bytes);
  } else {
    FUZZ_CHECK(decoded.error().starts_with("base64 복호화 실패: "));
  }
  const auto round_trip = codec.decrypt("", vizavev::testing::base64_encode(bytes));
  FUZZ_CHECK(round_trip.ok() && *round_trip == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckMaps(bytes);
  CheckBase64(bytes);
  return 0;
}
