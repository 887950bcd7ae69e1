/*
 * Tests reading of an OCF encryption document into maps from archive paths to algorithms and to
 * declared original lengths. The readers are tested separately and also in the combined and
 * required forms that charge an OpenAccount. Base64Codec's strict decoding and its error messages
 * are tested as well. Small builders assemble EncryptedData records, Compression properties and
 * the encryption root, so each case varies one piece of the document.
 */
#include <gtest/gtest.h>

#include <string>

#include "vizavev/codec/base64_codec.h"
#include "vizavev/codec/encryption.h"
#include "support/base64_encode.h"

namespace vizavev::codec {
namespace {

// An algorithm URI that the expectations below map like any other, but leave out of the protection
// map unless the item is also stored compressed.
constexpr const char* kFontObfuscation = "http://www.idpf.org/2008/embedding";

// One record in the xmlenc namespace naming `algorithm` and `uri`; `extra` is placed after
// CipherData, inside the record, which is where compression() properties go.
std::string encrypted_data(const std::string& algorithm, const std::string& uri, const std::string& extra = "") {
  return R"(<EncryptedData xmlns="http://www.w3.org/2001/04/xmlenc#"><EncryptionMethod Algorithm=")" + algorithm +
         R"("/><CipherData><CipherReference URI=")" + uri + R"("/></CipherData>)" + extra + "</EncryptedData>";
}

// An EncryptionProperties block with a Compression element in the compression namespace. Method
// defaults to 8, while Method 0 marks an item stored uncompressed.
std::string compression(const std::string& length, const std::string& method = "8") {
  return R"(<EncryptionProperties><EncryptionProperty><Compression xmlns="http://www.idpf.org/2016/encryption#compression" Method=")" +
         method + R"(" OriginalLength=")" + length + R"("/></EncryptionProperty></EncryptionProperties>)";
}

// Wraps `body` in the encryption root in the container namespace, with the enc prefix bound to
// xmlenc and `doctype` placed right after the XML declaration.
std::string container(const std::string& body, const std::string& doctype = "") {
  return R"(<?xml version="1.0" encoding="UTF-8"?>)" + doctype +
         R"(<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" xmlns:enc="http://www.w3.org/2001/04/xmlenc#">)" +
         body + "</encryption>";
}

TEST(EncryptionXml, MapsArchivePathsToAlgorithms) {
  const std::string doc = container(
      encrypted_data(std::string(kBase64Algorithm), "OEBPS/image%201.jpg#frag") +
      encrypted_data(std::string(kAes256CbcAlgorithm), "OEBPS/secret.xhtml?x=1") +
      encrypted_data(kFontObfuscation, "OEBPS/font.otf") +
      encrypted_data("URN:X-VIREOVIEWER:BASE64", "OEBPS/upper.xhtml") +
      encrypted_data(std::string(kBase64Algorithm), "OEBPS/twice.xhtml") +
      encrypted_data(kFontObfuscation, "OEBPS/twice.xhtml") +
      // Missing pieces: no CipherReference, no URI, no Algorithm, wrong namespace.
      R"(<EncryptedData xmlns="http://www.w3.org/2001/04/xmlenc#"><EncryptionMethod Algorithm="urn:x-vireoviewer:base64"/></EncryptedData>)"
      R"(<EncryptedData xmlns="http://www.w3.org/2001/04/xmlenc#"><EncryptionMethod Algorithm="urn:x-vireoviewer:base64"/><CipherData><CipherReference/></CipherData></EncryptedData>)"
      R"(<EncryptedData xmlns="http://www.w3.org/2001/04/xmlenc#"><EncryptionMethod/><CipherData><CipherReference URI="no-algorithm.xhtml"/></CipherData></EncryptedData>)"
      R"(<EncryptedData xmlns="urn:other"><EncryptionMethod Algorithm="urn:x-vireoviewer:base64"/><CipherData><CipherReference URI="other-ns.xhtml"/></CipherData></EncryptedData>)"
      R"(<enc:EncryptedData><enc:EncryptionMethod Algorithm="urn:x-vireoviewer:base64"/><enc:CipherData><enc:CipherReference URI="prefixed.xhtml"/></enc:CipherData></enc:EncryptedData>)");

  // The URI is percent-decoded and loses its fragment and query. A record missing its reference,
  // URI or algorithm, or outside the xmlenc namespace, is dropped, while an enc-prefixed record in
  // that namespace counts. For a path named twice, the later record's algorithm wins.
  const AlgorithmMap all = parse_encryption_xml(doc);
  EXPECT_EQ(all, (AlgorithmMap{
                     {"OEBPS/image 1.jpg", std::string(kBase64Algorithm)},
                     {"OEBPS/secret.xhtml", std::string(kAes256CbcAlgorithm)},
                     {"OEBPS/font.otf", kFontObfuscation},
                     {"OEBPS/upper.xhtml", "URN:X-VIREOVIEWER:BASE64"},
                     {"OEBPS/twice.xhtml", kFontObfuscation},
                     {"prefixed.xhtml", std::string(kBase64Algorithm)},
                 }));
  // Only the exact-case base64 and AES algorithms mark protection. The upper-case spelling, the
  // font algorithm and twice.xhtml, whose later record is the font one, are absent.
  EXPECT_EQ(protection_entries(doc), (AlgorithmMap{
                                         {"OEBPS/image 1.jpg", std::string(kBase64Algorithm)},
                                         {"OEBPS/secret.xhtml", std::string(kAes256CbcAlgorithm)},
                                         {"prefixed.xhtml", std::string(kBase64Algorithm)},
                                     }));
}

TEST(EncryptionXml, ReadsDeclaredLengthsThatAreUnsignedDecimals) {
  // Accepted forms are one optional leading plus, leading zeros, and values up to UINT64_MAX.
  // Spaces anywhere, minus, empty text, a lone or doubled plus, trailing letters, hex and
  // UINT64_MAX + 1 give no entry.
  struct Case {
    const char* text;
    std::optional<uint64_t> length;
  } cases[] = {
      {"123", 123}, {"+123", 123}, {"0123", 123}, {"0", 0},     {"18446744073709551615", UINT64_MAX},
      {"12 3", {}}, {"-1", {}},    {"", {}},      {"+", {}},    {"18446744073709551616", {}},
      {" 1", {}},   {"1a", {}},    {"++1", {}},   {"0x10", {}},
  };
  for (const auto& c : cases) {
    // The percent-encoded URI comes back as the path 'a b.xhtml'.
    const LengthMap lengths = declared_lengths(container(encrypted_data("x", "a%20b.xhtml", compression(c.text))));
    if (c.length) {
      EXPECT_EQ(lengths, (LengthMap{{"a b.xhtml", *c.length}})) << c.text;
    } else {
      EXPECT_TRUE(lengths.empty()) << c.text;
    }
  }

  const std::string doc = container(
      encrypted_data("x", "dup.xhtml", compression("1")) + encrypted_data("y", "dup.xhtml", compression("2")) +
      encrypted_data("x", "no-compression.xhtml") +
      encrypted_data("x", "wrong-ns.xhtml", R"(<Compression xmlns="urn:other" OriginalLength="5"/>)") +
      encrypted_data("x", "no-length.xhtml",
                     R"(<Compression xmlns="http://www.idpf.org/2016/encryption#compression" Method="0"/>)") +
      R"(<EncryptedData xmlns="http://www.w3.org/2001/04/xmlenc#">)" + compression("9") + "</EncryptedData>");
  // A repeated path keeps the later length. Records with no Compression, a Compression in another
  // namespace, no OriginalLength or no CipherReference add nothing.
  EXPECT_EQ(declared_lengths(doc), (LengthMap{{"dup.xhtml", 2}}));
}

// Items stored compressed are in the protection map too: served as stored, they would be
// their deflate bytes. An AES-encrypted one keeps its algorithm, which says more.
TEST(EncryptionXml, MapsForABookComeFromOneReadingOfEachEntry) {
  // A fresh OpenAccount is enough for these small documents.
  base::OpenAccount account;
  const std::string doc = container(
      encrypted_data(std::string(kBase64Algorithm), "b64.xhtml", compression("10", "0")) +
      encrypted_data(kFontObfuscation, "font.otf", compression("20")) +
      encrypted_data(std::string(kAes256CbcAlgorithm), "aes.xhtml") +
      encrypted_data(std::string(kAes256CbcAlgorithm), "aes-deflated.xhtml", compression("40")) +
      encrypted_data(std::string(kBase64Algorithm), "b64-deflated.xhtml", compression("50")) +
      // No EncryptionMethod: still a declared length.
      R"(<EncryptedData xmlns="http://www.w3.org/2001/04/xmlenc#"><CipherData><CipherReference URI="bare.xhtml"/></CipherData>)" +
      compression("30") + "</EncryptedData>" +
      // A later entry without an algorithm or a length leaves the earlier one's.
      R"(<EncryptedData xmlns="http://www.w3.org/2001/04/xmlenc#"><CipherData><CipherReference URI="b64.xhtml"/></CipherData></EncryptedData>)");
  // Stored items (Method 0) and AES items keep their algorithm. Deflated base64, the deflated font
  // item and bare.xhtml, which has no algorithm, are mapped to kCompressionNamespace instead.
  const EncryptionMaps maps = encryption_maps(doc, account);
  const std::string compressed(kCompressionNamespace);
  EXPECT_EQ(maps.protection, (AlgorithmMap{{"b64.xhtml", std::string(kBase64Algorithm)},
                                           {"aes.xhtml", std::string(kAes256CbcAlgorithm)},
                                           {"aes-deflated.xhtml", std::string(kAes256CbcAlgorithm)},
                                           {"b64-deflated.xhtml", compressed},
                                           {"font.otf", compressed},
                                           {"bare.xhtml", compressed}}));
  // Lengths are declared whatever the algorithm, including for the record with no
  // EncryptionMethod.
  EXPECT_EQ(maps.declared, (LengthMap{{"b64.xhtml", 10},
                                      {"font.otf", 20},
                                      {"bare.xhtml", 30},
                                      {"aes-deflated.xhtml", 40},
                                      {"b64-deflated.xhtml", 50}}));
  // The one combined read agrees with the two separate readers on the same document.
  EXPECT_EQ(maps.protection, protection_entries(doc));
  EXPECT_EQ(maps.declared, declared_lengths(doc));

  // A doctype with an internal subset makes the combined read return empty maps rather than an
  // error.
  const EncryptionMaps none =
      encryption_maps(container(encrypted_data("x", "a.xhtml", compression("4")), "<!DOCTYPE e [<!ENTITY x \"y\">]>"),
                      account);
  EXPECT_TRUE(none.protection.empty());
  EXPECT_TRUE(none.declared.empty());
}

// A record takes the first part of each kind below its EncryptedData element, in records
// nested in one another too; the document is read in one walk, whatever the attributes of
// the ancestors and the number of elements (a million records under a root of a hundred
// thousand attributes once took minutes).
TEST(EncryptionXml, ReadsRecordsInOneWalkHoweverTheyNest) {
  base::OpenAccount account;
  const std::string nested = container(
      R"(<EncryptedData xmlns="http://www.w3.org/2001/04/xmlenc#"><EncryptionMethod Algorithm="outer"/>)"
      R"(<EncryptedData><CipherData><CipherReference URI="inner.xhtml"/></CipherData>)" +
      compression("7") +
      R"(</EncryptedData><EncryptionMethod Algorithm="late"/><CipherReference URI="late.xhtml"/></EncryptedData>)");
  // The outer record's first method is 'outer' and its first reference is the nested inner.xhtml,
  // so late.xhtml is never mapped. The Compression inside the nested record supplies the length 7.
  const EncryptionMaps maps = encryption_maps(nested, account);
  EXPECT_EQ(parse_encryption_xml(nested), (AlgorithmMap{{"inner.xhtml", "outer"}}));
  EXPECT_EQ(maps.declared, (LengthMap{{"inner.xhtml", 7}}));

  // Builds a root in no namespace with 100,000 attributes, ahead of 1,000,000 empty EncryptedData
  // elements that each lack every part and so add nothing.
  std::string attributes, others;
  for (int i = 0; i < 100'000; ++i) attributes += " a" + std::to_string(i) + "=\"\"";
  for (int i = 0; i < 1'000'000; ++i) others += "<EncryptedData/>";
  const std::string crowded = "<encryption" + attributes + ">" + others +
                              encrypted_data(std::string(kBase64Algorithm), "last.xhtml", compression("3", "0")) +
                              "</encryption>";
  const EncryptionMaps last = encryption_maps(crowded, account);
  // Only the final record is mapped, and it keeps its base64 algorithm because Method 0 marks it
  // stored.
  EXPECT_EQ(last.protection, (AlgorithmMap{{"last.xhtml", std::string(kBase64Algorithm)}}));
  EXPECT_EQ(last.declared, (LengthMap{{"last.xhtml", 3}}));
}

TEST(EncryptionXml, UnreadableDocumentsListNothing) {
  const std::string entry = encrypted_data(std::string(kBase64Algorithm), "a.xhtml", compression("4"));
  // Empty text, an unclosed root, text that is not XML, and a doctype with an internal subset all
  // yield empty maps from every reader.
  for (const std::string& doc : {std::string(), std::string("<encryption>"), std::string("not xml"),
                                 container(entry, "<!DOCTYPE encryption [<!ENTITY x \"y\">]>")}) {
    EXPECT_TRUE(parse_encryption_xml(doc).empty()) << doc;
    EXPECT_TRUE(protection_entries(doc).empty()) << doc;
    EXPECT_TRUE(declared_lengths(doc).empty()) << doc;
  }
  // A doctype without an internal subset is harmless and read like any other document.
  const std::string plain = container(entry, "<!DOCTYPE encryption>");
  EXPECT_EQ(protection_entries(plain).size(), 1u);
  EXPECT_EQ(declared_lengths(plain).size(), 1u);
}

// A package that cannot be served without the document has it read whole or is refused,
// naming the document and why; what it reads is what any book reads.
TEST(EncryptionXml, ABookThatRequiresTheDocumentIsRefusedWhatCannotBeRead) {
  const std::string entry = encrypted_data(std::string(kBase64Algorithm), "a.xhtml", compression("4"));
  const std::string doc = container(entry);
  // The refusal prefix names the document and opens a parenthesised reason that each case below
  // completes; the cut-short case checks only the prefix.
  const std::string kRefused = "암호화 문서를 읽을 수 없습니다: 'META-INF/encryption.xml' (";
  const struct {
    const char* shape;
    std::string document;
    std::string refusal;
  } cases[] = {
      {"empty", "", kRefused + "no root element)"},
      {"cut short", doc.substr(0, doc.size() - 5), kRefused},
      {"an internal subset", container(entry, "<!DOCTYPE encryption [<!ENTITY x \"y\">]>"),
       kRefused + "XML with DTD detected)"},
      {"a root in no namespace", "<encryption>" + entry + "</encryption>",
       kRefused + "루트 요소가 OCF의 encryption이 아닙니다)"},
      {"another root",
       R"(<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)" + entry + "</container>",
       kRefused + "루트 요소가 OCF의 encryption이 아닙니다)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    base::OpenAccount account;
    // Each account is fresh, so only the document's shape causes the refusal, which carries the
    // kUnreadableEncryption kind.
    auto refused = required_encryption_maps(c.document, account);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with(c.refusal)) << refused.error();
    EXPECT_EQ(refused.error_kind(), base::ErrorKind::kUnreadableEncryption);
  }

  base::OpenAccount account;
  // A well-formed document is read whole and gives the same maps as the separate readers.
  auto read = required_encryption_maps(doc, account);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->protection, protection_entries(doc));
  EXPECT_EQ(read->declared, declared_lengths(doc));

  // An account with too little left refuses it as it refuses any document.
  base::OpenAccount tight(doc.size());
  // A limit equal to the document's size is already too little. The error kind is kTooLarge, and
  // the message still names the document.
  auto refused = required_encryption_maps(doc, tight);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error_kind(), base::ErrorKind::kTooLarge);
  EXPECT_NE(refused.error().find("'META-INF/encryption.xml'"), std::string::npos) << refused.error();
}

TEST(Base64Codec, DecodesCanonicalBase64) {
  // Standard-alphabet input with '=' padding decodes. 'AP8A/w==' gives zero and 0xFF bytes, and
  // '+/+/' exercises the two non-letter symbols.
  struct Case {
    std::string data;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"TWFuTWE=", "ManMa"},
      {"AP8A/w==", std::string("\0\xFF\0\xFF", 4)},
      {"+/+/", "\xFB\xFF\xBF"},
  };
  const Base64Codec codec;
  for (const auto& c : cases) {
    auto decoded = codec.decrypt("", c.data);
    ASSERT_TRUE(decoded.ok()) << c.data << ": " << decoded.error();
    EXPECT_EQ(*decoded, c.bytes) << c.data;
  }
  // The key argument is ignored: any key gives the same bytes.
  EXPECT_EQ(*codec.decrypt("any key", "TWFu"), "Man");
}

TEST(Base64Codec, RoundTripsEveryByteValueAndLength) {
  std::string bytes;
  // 37 is odd, so the first 256 values of i * 37 % 256 are all distinct and cover every byte.
  // Prefixes of length 0 to 300 cover every length remainder modulo 3.
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 37 % 256);
  const Base64Codec codec;
  for (size_t len = 0; len <= bytes.size(); ++len) {
    // The support encoder's output for every prefix must decode back to that prefix.
    auto decoded = codec.decrypt("", testing::base64_encode(bytes.substr(0, len)));
    ASSERT_TRUE(decoded.ok()) << len << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes.substr(0, len));
  }
}

TEST(Base64Codec, RefusesEverythingElseWithTheDecodersDescription) {
  std::string wrapped;
  // Nineteen groups make 76 characters, so the line break a wrapping encoder would add sits at
  // offset 76.
  for (int i = 0; i < 19; ++i) wrapped += "TWFu";
  wrapped += "\nTWFu";
  // Refused inputs: any whitespace, the URL-safe symbols, '=' anywhere but the last one or two
  // places of the final group, lengths that leave one symbol over, a short final group without
  // padding, and a last symbol whose unused low bits are not zero.
  struct Case {
    std::string data;
    const char* fault;
  } cases[] = {
      {wrapped, "Invalid symbol 10, offset 76."},
      {"TWFu\n", "Invalid symbol 10, offset 4."},
      {"TWFu\r\n", "Invalid symbol 13, offset 4."},
      {"TW E", "Invalid symbol 32, offset 2."},
      {"-_8A", "Invalid symbol 45, offset 0."},
      {"\xFF", "Invalid symbol 255, offset 0."},
      {"TWE=TWE=", "Invalid symbol 61, offset 3."},
      {"TW=u", "Invalid symbol 61, offset 2."},
      {"T===", "Invalid symbol 61, offset 1."},
      {"=", "Invalid symbol 61, offset 0."},
      {"TWFu====", "Invalid symbol 61, offset 4."},
      {"TWFu=", "Invalid symbol 61, offset 4."},
      {"T", "Invalid input length: 1"},
      {"TWFuT", "Invalid input length: 5"},
      {"TWE", "Invalid padding"},
      {"TQ", "Invalid padding"},
      {"TQ=", "Invalid padding"},
      {"TR==", "Invalid last symbol 82, offset 1."},
      {"TWF=", "Invalid last symbol 70, offset 2."},
      {"TWFuTWF=", "Invalid last symbol 70, offset 6."},
  };
  const Base64Codec codec;
  for (const auto& c : cases) {
    auto decoded = codec.decrypt("", c.data);
    ASSERT_FALSE(decoded.ok()) << c.data;
    // Every message is the fixed prefix followed by the decoder's own description.
    EXPECT_EQ(decoded.error(), std::string("base64 복호화 실패: ") + c.fault) << c.data;
  }
}

}  // namespace
}  // namespace vizavev::codec
