// What META-INF/encryption.xml says about a publication's resources: the algorithm each
// one is stored with, and the length declared for it before compression. Keys are archive
// paths (the CipherReference URI through publication::zip_entry_path, taken from the container
// root). A document that cannot be parsed lists nothing, except where a book requires it
// (required_encryption_maps). Pure functions; each parses the document once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/open_account.h"

namespace vizavev::codec {

// The document's archive path.
inline constexpr std::string_view kEncryptionPath = "META-INF/encryption.xml";

inline constexpr std::string_view kXmlEncNamespace = "http://www.w3.org/2001/04/xmlenc#";
inline constexpr std::string_view kCompressionNamespace = "http://www.idpf.org/2016/encryption#compression";
inline constexpr std::string_view kAes256CbcAlgorithm = "http://www.w3.org/2001/04/xmlenc#aes256-cbc";
inline constexpr std::string_view kBase64Algorithm = "urn:x-vireoviewer:base64";
inline constexpr std::string_view kOcfNamespace = "urn:oasis:names:tc:opendocument:xmlns:container";

using AlgorithmMap = std::unordered_map<std::string, std::string>;
using LengthMap = std::unordered_map<std::string, uint64_t>;

// Archive path to Algorithm for every EncryptedData that has both an EncryptionMethod
// Algorithm and a CipherReference URI; a later entry for the same path wins.
AlgorithmMap parse_encryption_xml(std::string_view document);

// The items the resource reader cannot serve as they are stored: those encrypted with
// AES-256-CBC (refused) or base64 (decoded), by their algorithm, and those declared stored
// compressed (a Compression Method other than "0"), which would otherwise be served as
// their deflate bytes, under kCompressionNamespace (refused) unless they are AES-encrypted
// too. Others, such as font obfuscation, are served as stored.
AlgorithmMap protection_entries(std::string_view document);

// Archive path to the Compression OriginalLength, when that is a plain unsigned decimal
// ("+" allowed) that fits in 64 bits; a later entry for the same path wins.
LengthMap declared_lengths(std::string_view document);

// What a book keeps of the document: protection_entries and declared_lengths together,
// read in `account`, the open's, which holds the maps for the rest of the open. A document
// or maps the account has no room for list nothing.
struct EncryptionMaps {
  AlgorithmMap protection;
  LengthMap declared;
};
EncryptionMaps encryption_maps(std::string document, base::OpenAccount& account);

// The same for a book that cannot be served without the document, a package of the
// product's own format: it must be read whole, well formed, with OCF's encryption at its
// root and within `account`. Fails with kUnreadableEncryption naming the document and the
// cause, or with the account's refusal.
base::Result<EncryptionMaps> required_encryption_maps(std::string document, base::OpenAccount& account);

// The refusal of a book whose encryption document cannot be read, for `cause`; a refusal
// of the book's account stays as it is.
base::Error unreadable_encryption(base::Error cause);

}  // namespace vizavev::codec
