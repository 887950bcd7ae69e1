// Violations of the EPUB specifications: one table of codes with their severity, the
// specification part they belong to and a fixed message; the exception that carries a
// code; and the process-wide handler that decides whether a parser stops on a violation
// or carries on with its own recovery.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vro {

// Codes of the table: the first digit is the specification part plus one. Codes without
// a row are still valid errors, with a generic message.
enum class EPUBError : int {
  NoError = 0,
  OCF_ResourcesMustBeInManifest = 101,
  OCF_MissingMetaInf = 102,
  OCF_RelativeIRIs = 103,
  OCF_FileNameEncoding = 104,
  OCF_MissingContainerXml = 105,
  OCF_MissingRootfile = 106,
  OCF_RootfilePathNotRelative = 107,
  OCF_PackageNotFound = 108,
  OCF_InvalidEncryptionXml = 109,
  OCF_ForbiddenEncryption = 111,
  OCF_SplitArchive = 113,
  OCF_UnsupportedCompression = 114,
  OCF_ZipEncryption = 115,
  OCF_FileNamesNotUtf8 = 116,
  OCF_ZipVersion = 117,
  OCF_ZipDecryptionHeader = 118,
  OCF_MissingMimetype = 119,
  OCF_MimetypeNotFirst = 120,
  OCF_MimetypeCompressed = 121,
  OCF_MimetypeContent = 122,
  OCF_MimetypeExtraField = 123,
  OCF_FontEncryption = 124,
  OPF_NavigationDocumentCount = 201,
  OPF_NavigationDocumentCount2 = 202,
  OPF_SchemaValidation = 203,
  OPF_OpfExtension = 204,
  OPF_PackageVersion = 205,
  OPF_MissingMetadata = 206,
  OPF_MetadataNotFirst = 207,
  OPF_MissingIdentifier = 208,
  OPF_MissingTitle = 209,
  OPF_MissingLanguage = 210,
  OPF_LinkTargetInManifest = 213,
  OPF_LinkHrefMissing = 214,
  OPF_MissingManifest = 215,
  OPF_ManifestNotSecond = 216,
  OPF_ManifestEmpty = 217,
  OPF_MissingSpine = 218,
  OPF_SpineNotThird = 219,
  OPF_SpineEmpty = 220,
  OPF_NoLinearItemref = 221,
  OPF_ItemrefMissingIdref = 222,
  OPF_ItemrefIdrefNotInManifest = 223,
  OPF_SpineFallbackNotContentDocument = 224,
  OPF_DuplicateBindingMediaType = 225,
  OPF_BindingCoreMediaType = 226,
  OPF_BindingHandlerNotInManifest = 227,
  OPF_BindingHandlerNotXhtml = 228,
  OPF_BindingHandlerNotScripted = 229,
  OPF_BindingMissingMediaType = 230,
  OPF_CollectionMissingRole = 231,
  OPF_CollectionMetadataNotFirst = 232,
  OPF_CollectionOrder = 233,
  OPF_CollectionWithoutLinks = 234,
  OPF_CollectionUnknownRole = 235,
  OPF_RefinesOutsideCollection = 236,
  OPF_Opf2Meta = 237,
  OPF_RefinesOnCollectionLink = 238,
  OPF_UniqueIdentifierNotFound = 239,
  OPF_MissingModified = 240,
  OPF_ModifiedFormat = 241,
  OPF_ReservedPrefixRedeclared = 242,
  OPF_ReservedIriReassigned = 243,
  OPF_UnderscorePrefix = 244,
  OPF_RecordLinkWithRefines = 245,
  OPF_MultipleCoverImages = 246,
  OPF_ConflictingPageSpread = 247,
  OPF_SpineMissingCoreFallback = 248,
  OPF_InvalidFallback = 249,
  OPF_FallbackWithoutContentDocument = 250,
  OPF_CircularFallback = 251,
  OPF_NotWellFormedXml = 252,
  OPF_ExternalDtdIdentifier = 253,
  OPF_XInclude = 254,
  OPF_XmlEncoding = 255,
  CD_NotXhtml = 301,
  CD_XhtmlExtension = 302,
  CD_NavMissingType = 303,
  CD_IncorrectEpubType = 304,
  CD_NavChildren = 305,
  CD_NavHeading = 306,
  CD_NavListItem = 307,
  CD_TocNavCount = 308,
  CD_TocNavCount2 = 309,
  CD_PageListNavCount = 310,
  CD_LandmarksNavCount = 311,
  CD_NavMissingTitle = 312,
  CD_SvgAnimation = 313,
  CD_SvgForeignObject = 314,
  CD_SvgTitle = 315,
  CD_GlossaryRoot = 316,
  MO_RootNotSmil = 401,
  MO_SmilMissingVersion = 402,
  MO_SmilVersion = 403,
  MO_HeadNotFirst = 404,
  MO_SingleBody = 405,
  MO_SingleBody2 = 406,
  MO_BodyEmpty = 407,
  MO_SeqEmpty = 408,
  MO_ParWithoutText = 409,
  MO_TextMissingSrc = 410,
  MO_TextSrcNotInManifest = 411,
  MO_TextSrcWithoutFragment = 412,
  MO_AudioMissingSrc = 413,
  MO_AudioSrcNotInManifest = 414,
  MO_AudioSrcNotCoreMediaType = 415,
  MO_MissingDurationMetadata = 416,
  MO_DurationMismatch = 417,
  MO_InvalidClockValue = 418,
  MO_SmilParseFailure = 419,
  MO_UnknownElement = 420,
  MO_TextOutsidePar = 421,
  MO_AudioOutsidePar = 422,
  MO_ParOutsideSeq = 423,
  MO_SeqOutsideSeq = 424,
  MO_TextrefNotInManifest = 425,
  CFI_LeadingZeroes = 501,
  CFI_TrailingZeroes = 502,
  CFI_IntegralNotInteger = 503,
  CFI_FractionPrefix = 504,
  CFI_Unescaped = 505,
  CFI_MissingLeadingSlash = 506,
  CFI_FirstStepNotSpine = 507,
  CFI_SingleComponent = 508,
  CFI_SecondStepNotSpine = 509,
  CFI_StepOutOfBounds = 510,
  CFI_StepMissingId = 511,
  CFI_IndirectionTarget = 512,
  CFI_IndirectionValueMissing = 513,
  CFI_IndirectionMissingResource = 514,
  CFI_CharacterOffsetOnElement = 515,
  CFI_CharacterOffsetNotTerminal = 516,
  CFI_CharacterOffsetTooLarge = 517,
  CFI_TemporalOffsetTarget = 518,
  CFI_TemporalOffsetNotTerminal = 519,
  CFI_SpatialOffsetForm = 520,
  CFI_SpatialOffsetRange = 521,
  CFI_TextAssertionPlacement = 522,
  CFI_SideBiasNotAtEnd = 523,
  CFI_SideBiasValue = 524,
  CFI_InvalidRange = 525,
  CFI_SideBiasInRange = 526,
  CFI_RangeComponentCount = 527,
};

enum class ErrorSeverity : std::uint32_t { Minor = 0, Medium = 1, Major = 2, Critical = 3 };

enum class SpecPart : std::uint32_t {
  OpenContainerFormat = 0,
  OpenPublicationsFormat = 1,
  ContentDocuments = 2,
  MediaOverlays = 3,
  CanonicalFragmentIdentifiers = 4,
};

// Display names: "Minor" ... "Critical", "Open Container Format 3.0" ...
const char* SeverityName(ErrorSeverity severity);
const char* SpecPartName(SpecPart part);

struct SpecErrorInfo {
  ErrorSeverity severity;
  SpecPart part;
  std::string message;
};

// The table, built on first use and read-only afterwards, so any thread may read it.
const std::map<EPUBError, SpecErrorInfo>& SpecErrorTable();

// The category "EPUB Specification"; its address identifies specification errors.
class EpubSpecCategory : public std::error_category {
 public:
  const char* name() const noexcept override;
  // The table message, or "Unspecified EPUB specification error" for a code without a row.
  std::string message(int code) const override;
};

const std::error_category& epub_spec_category();

// what() is the text, ": " and the table message; the table message alone without text.
class epub_spec_error : public std::runtime_error {
 public:
  explicit epub_spec_error(EPUBError code);
  epub_spec_error(EPUBError code, const std::string& text);

  const std::error_code& code() const noexcept { return code_; }

 private:
  static std::string Compose(const std::error_code& code, const std::string& text);

  std::error_code code_;
};

// What the handler rules on. The error is borrowed from the raiser for the call: an
// epub_spec_error when is_spec_error is true, a std::system_error otherwise.
struct error_details {
  bool is_spec_error;
  const std::runtime_error* error;
};

// True: the raiser carries on with its own recovery; false: it throws the error.
using ErrorHandlerFn = std::function<bool(const error_details&)>;

// A copy of the process-wide handler, which is DefaultErrorHandler and never changes.
ErrorHandlerFn ErrorHandler();

// Carries on for Minor and Medium violations and for codes without a row; stops on Major
// and Critical ones and on every error that is not a specification violation.
bool DefaultErrorHandler(const error_details& details);

// Hands the error to the handler and throws it when the handler answers false; returns
// when the caller may carry on.
void RaiseSpecError(EPUBError code, const std::string& text = {});
void RaiseError(const std::system_error& error);

}  // namespace vro
