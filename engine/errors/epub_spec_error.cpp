/*
 * Maps each EPUBError code to a severity, a specification part and a message, and exposes the
 * messages through a std::error_category. epub_spec_error exceptions join caller text with that
 * message. Raising goes through a handler: RaiseSpecError and RaiseError build the error, ask
 * ErrorHandler whether processing may go on, and throw only when the answer is no. The default
 * handler lets Minor and Medium specification errors pass, along with codes absent from the table,
 * and stops on everything else. The table is built once, on first use, and shared by the category,
 * the handler and callers.
 */
#include "engine/errors/epub_spec_error.h"

namespace vro {
namespace {

// Returned by message() for any code that has no row in the table.
constexpr const char* kUnspecified = "Unspecified EPUB specification error";

// Hands an error to the handler; the handler only answers, the raiser throws.
template <typename Error>
void Raise(const Error& error, bool is_spec_error) {
  // The handler gets the error by pointer, valid only during this call. On a false answer a copy
  // of static type Error is thrown, so RaiseError throws a std::system_error and RaiseSpecError an
  // epub_spec_error.
  if (!ErrorHandler()(error_details{is_spec_error, &error})) throw error;
}

// Packs the enum value into an error_code of the EPUB category, so code.message() finds the row
// through EpubSpecCategory::message.
std::error_code SpecErrorCode(EPUBError code) { return {static_cast<int>(code), epub_spec_category()}; }

}  // namespace

const char* SeverityName(ErrorSeverity severity) {
  static constexpr const char* kNames[] = {"Minor", "Medium", "Major", "Critical"};
  // The array is indexed by the severity's numeric value, so the names line up only if Minor
  // through Critical run 0 to 3 in this order.
  return kNames[static_cast<std::uint32_t>(severity)];
}

const char* SpecPartName(SpecPart part) {
  static constexpr const char* kNames[] = {"Open Container Format 3.0", "Open Publications Format 3.0",
                                           "Content Documents 3.0", "Media Overlays 3.0",
                                           "Canonical Fragment Identifiers 3.0"};
  // As with severities, the part values must run 0 to 4 in the order of these names.
  return kNames[static_cast<std::uint32_t>(part)];
}

// The messages are kept exactly as published, misspellings included: callers and logs
// match on them.
const std::map<EPUBError, SpecErrorInfo>& SpecErrorTable() {
  // Short aliases keep each row's part name to a few letters.
  constexpr auto kOCF = SpecPart::OpenContainerFormat;
  constexpr auto kOPF = SpecPart::OpenPublicationsFormat;
  constexpr auto kCD = SpecPart::ContentDocuments;
  constexpr auto kMO = SpecPart::MediaOverlays;
  constexpr auto kCFI = SpecPart::CanonicalFragmentIdentifiers;
  // A function-local static, built once on the first call even when first calls arrive together,
  // and only read after that. Some codes share a message: the two navigation-document counts, the
  // two toc counts, and MO_SingleBody with MO_SingleBody2. The last pair differs only in severity
  // (Major against Medium), which decides whether the default handler stops on it.
  static const std::map<EPUBError, SpecErrorInfo> table{
      {EPUBError::OCF_ResourcesMustBeInManifest,
       {ErrorSeverity::Major, kOCF,
        "All resources accessed by a publication rendition MUST be listed in its manifest."}},
      {EPUBError::OCF_MissingMetaInf,
       {ErrorSeverity::Critical, kOCF, "Critical. All containers MUST have a META-INF directory."}},
      {EPUBError::OCF_RelativeIRIs,
       {ErrorSeverity::Medium, kOCF,
        "Medium. IRIs should all be relative; META-INF contents are relative to root, not "
        "self."}},
      {EPUBError::OCF_FileNameEncoding,
       {ErrorSeverity::Medium, kOCF, "File names MUST use UTF-8 encoding and avoid some Unicode code points."}},
      {EPUBError::OCF_MissingContainerXml,
       {ErrorSeverity::Critical, kOCF, "Containers MUST have a META-INF/container.xml file."}},
      {EPUBError::OCF_MissingRootfile,
       {ErrorSeverity::Critical, kOCF,
        "'container.xml' MUST contain <rootfiles> element with at least one <rootfile>."}},
      {EPUBError::OCF_RootfilePathNotRelative,
       {ErrorSeverity::Medium, kOCF, "A <rootfile> element's 'full-path' attribute MUST be a relative IRI."}},
      {EPUBError::OCF_PackageNotFound,
       {ErrorSeverity::Critical, kOCF, "The URL to a package file does not identify a valid resource."}},
      {EPUBError::OCF_InvalidEncryptionXml,
       {ErrorSeverity::Major, kOCF, "'META-INF/encryption.xml' MUST be valid according to XML-ENC 1.1 schema."}},
      {EPUBError::OCF_ForbiddenEncryption,
       {ErrorSeverity::Medium, kOCF,
        "The 'mimetype' file, contents of the META-INF directory, and package documents MUST "
        "NOT be encrypted."}},
      {EPUBError::OCF_SplitArchive,
       {ErrorSeverity::Critical, kOCF, "An OCF container MUST NOT be split across multiple ZIP archives."}},
      {EPUBError::OCF_UnsupportedCompression,
       {ErrorSeverity::Medium, kOCF,
        "A container's files MUST only use STORE or DEFLATE compression, values 0 or 8."}},
      {EPUBError::OCF_ZipEncryption, {ErrorSeverity::Medium, kOCF, "A container MUST NOT use ZIP encryption."}},
      {EPUBError::OCF_FileNamesNotUtf8,
       {ErrorSeverity::Minor, kOCF, "A container MUST use UTF-8 for all file names."}},
      {EPUBError::OCF_ZipVersion,
       {ErrorSeverity::Medium, kOCF,
        "A container's ZIP archive version MUST be 10, 20 (for Deflate), or 45 (for ZIP64)."}},
      {EPUBError::OCF_ZipDecryptionHeader,
       {ErrorSeverity::Medium, kOCF,
        "A container MUST NOT have a ZIP Decryption Header or Archive Extra Data Record."}},
      {EPUBError::OCF_MissingMimetype, {ErrorSeverity::Major, kOCF, "A container MUST have a 'mimetype' file."}},
      {EPUBError::OCF_MimetypeNotFirst,
       {ErrorSeverity::Medium, kOCF, "A container's 'mimetype' file MUST be the first item in the archive."}},
      {EPUBError::OCF_MimetypeCompressed,
       {ErrorSeverity::Medium, kOCF, "A container's 'mimetype' file MUST NOT be compressed or encrypted."}},
      {EPUBError::OCF_MimetypeContent,
       {ErrorSeverity::Medium, kOCF,
        "A container's 'mimetype' file MUST contain 'application/epub+zip' in UTF-8 with no "
        "padding."}},
      {EPUBError::OCF_MimetypeExtraField,
       {ErrorSeverity::Medium, kOCF,
        "A container's 'mimetype' file MUST NOT have an extra field in its ZIP header."}},
      {EPUBError::OCF_FontEncryption,
       {ErrorSeverity::Medium, kOCF, "Fonts MUST be encrypted only using Font Obfuscation as per OCF section 4.2."}},
      {EPUBError::OPF_NavigationDocumentCount,
       {ErrorSeverity::Major, kOPF, "Publications MUST contain exactly one navigation document."}},
      {EPUBError::OPF_NavigationDocumentCount2,
       {ErrorSeverity::Major, kOPF, "Publications MUST contain exactly one navigation document."}},
      {EPUBError::OPF_SchemaValidation,
       {ErrorSeverity::Major, kOPF, "Package documents MUST validate according to OPF schema."}},
      {EPUBError::OPF_OpfExtension, {ErrorSeverity::Minor, kOPF, "Package documents SHOULD have a .opf extension."}},
      {EPUBError::OPF_PackageVersion,
       {ErrorSeverity::Medium, kOPF, "<package> element MUST have version 3.0 (or 2.x for backward compatibility)."}},
      {EPUBError::OPF_MissingMetadata,
       {ErrorSeverity::Critical, kOPF, "Package MUST contain a <metadata> element as the first child of <package>."}},
      {EPUBError::OPF_MetadataNotFirst,
       {ErrorSeverity::Medium, kOPF, "Package <metadata> element MUST be the first child of <package>."}},
      {EPUBError::OPF_MissingIdentifier,
       {ErrorSeverity::Critical, kOPF, "Package metadata MUST include 'dc:identifier'."}},
      {EPUBError::OPF_MissingTitle, {ErrorSeverity::Major, kOPF, "Package metadata MUST include 'dc:title'."}},
      {EPUBError::OPF_MissingLanguage, {ErrorSeverity::Major, kOPF, "Package metadata MUST include 'dc:language'."}},
      {EPUBError::OPF_LinkTargetInManifest,
       {ErrorSeverity::Medium, kOPF, "<link> 'href' attribute MUST NOT identify an object in the manifest."}},
      {EPUBError::OPF_LinkHrefMissing,
       {ErrorSeverity::Medium, kOPF, "<link> 'href' attribute is empty or not present."}},
      {EPUBError::OPF_MissingManifest,
       {ErrorSeverity::Critical, kOPF,
        "Package MUST contain a <manifest> element as the second child of <package>."}},
      {EPUBError::OPF_ManifestNotSecond,
       {ErrorSeverity::Medium, kOPF, "Package <manifest> element MUST be second child of <package>."}},
      {EPUBError::OPF_ManifestEmpty,
       {ErrorSeverity::Major, kOPF, "<manifest> MUST contain at least one <item> element."}},
      {EPUBError::OPF_MissingSpine,
       {ErrorSeverity::Critical, kOPF, "Package MUST contain a <spine> element as the third child of <package>."}},
      {EPUBError::OPF_SpineNotThird,
       {ErrorSeverity::Medium, kOPF, "Package <spine> element MUST be third child of <package>."}},
      {EPUBError::OPF_SpineEmpty,
       {ErrorSeverity::Critical, kOPF, "<spine> MUST contain at least one <itemref> element."}},
      {EPUBError::OPF_NoLinearItemref,
       {ErrorSeverity::Major, kOPF, "<spine> MUST contain at least one primari <itemref> element (linear=yes)."}},
      {EPUBError::OPF_ItemrefMissingIdref,
       {ErrorSeverity::Critical, kOPF, "Spine <itemref> MUST have an idref attribute."}},
      {EPUBError::OPF_ItemrefIdrefNotInManifest,
       {ErrorSeverity::Critical, kOPF, "Spine <itemref> idref attribute MUST reference an <item> in the manifest."}},
      {EPUBError::OPF_SpineFallbackNotContentDocument,
       {ErrorSeverity::Major, kOPF,
        "Spine <itemref> targets MUST include an EPUB Content Document in their fallback "
        "chain, EVEN IF the targetted manifest item's resource is a Core Media Type."}},
      {EPUBError::OPF_DuplicateBindingMediaType,
       {ErrorSeverity::Major, kOPF,
        "Each <mediaType> element within <bindings> MUST reference a unique media-type."}},
      {EPUBError::OPF_BindingCoreMediaType,
       {ErrorSeverity::Major, kOPF, "<mediaType> elements MUST NOT reference a Core Media Type."}},
      {EPUBError::OPF_BindingHandlerNotInManifest,
       {ErrorSeverity::Major, kOPF,
        "<mediaType> elements' handler attribute MUST reference an item in the <manifest>."}},
      {EPUBError::OPF_BindingHandlerNotXhtml,
       {ErrorSeverity::Critical, kOPF, "<mediaType> handler resources MUST be XHTML content documents."}},
      {EPUBError::OPF_BindingHandlerNotScripted,
       {ErrorSeverity::Major, kOPF, "<mediaType> handler resources MUST have the scripted property."}},
      {EPUBError::OPF_BindingMissingMediaType,
       {ErrorSeverity::Critical, kOPF, "<mediaType> elements MUST have a 'media-type' attribute."}},
      {EPUBError::OPF_CollectionMissingRole,
       {ErrorSeverity::Major, kOPF, "A <collection> element MUST have a 'role' attribute."}},
      {EPUBError::OPF_CollectionMetadataNotFirst,
       {ErrorSeverity::Minor, kOPF,
        "A <metadata> element within a <collection> MUST be the first child element of its "
        "parent <collection>."}},
      {EPUBError::OPF_CollectionOrder,
       {ErrorSeverity::Minor, kOPF,
        "A <collection> within another <collection> MUST be placed before any <link> child "
        "elements."}},
      {EPUBError::OPF_CollectionWithoutLinks,
       {ErrorSeverity::Major, kOPF, "A <collection> element MUST have one or more <link> child elements."}},
      {EPUBError::OPF_CollectionUnknownRole,
       {ErrorSeverity::Medium, kOPF,
        "A <collection>'s 'role' attribute MUST be either a full IRI or an NMTOKEN which "
        "resolves to an IRI known to the IDPF Collection Role registry."}},
      {EPUBError::OPF_RefinesOutsideCollection,
       {ErrorSeverity::Major, kOPF, "The 'refines' attribute MUST NOT reference an item outside the collection."}},
      {EPUBError::OPF_Opf2Meta, {ErrorSeverity::Minor, kOPF, "The OPF2 <meta> element MUST NOT be used."}},
      {EPUBError::OPF_RefinesOnCollectionLink,
       {ErrorSeverity::Medium, kOPF,
        "The 'refines' attribute MUST NOT be attached to a <link> within a <collection>."}},
      {EPUBError::OPF_UniqueIdentifierNotFound,
       {ErrorSeverity::Major, kOPF,
        "The <package> tag's unique-identifier attribute MUST reference a <dc:identifier> "
        "element in the package's <metadata>."}},
      {EPUBError::OPF_MissingModified,
       {ErrorSeverity::Major, kOPF, "<package> metadata MUST include a dcterms:modified metadata element."}},
      {EPUBError::OPF_ModifiedFormat,
       {ErrorSeverity::Medium, kOPF,
        "'dcterms:modified' property value MUST be an xml schema dateTime of the form "
        "CCYY-MM-DD'T'hh:mm:ss'Z' (represented here in Unicode date-time format string "
        "syntax)."}},
      {EPUBError::OPF_ReservedPrefixRedeclared,
       {ErrorSeverity::Major, kOPF,
        "A Reserved Vocabulary member's prefix MUST NOT be re-declared in a prefix attribute."}},
      {EPUBError::OPF_ReservedIriReassigned,
       {ErrorSeverity::Major, kOPF, "A Reserved Vocabulary member's IRI MUST NOT be assigned to another prefix."}},
      {EPUBError::OPF_UnderscorePrefix,
       {ErrorSeverity::Major, kOPF,
        "The prefix '_' is reserved for future compatibility with RDFa so MUST NOT be "
        "defined."}},
      {EPUBError::OPF_RecordLinkWithRefines,
       {ErrorSeverity::Major, kOPF,
        "<link> rel attributes 'marc21xml-record', 'mods-record', 'onix-record', "
        "'xml-signature', 'xmp-record' MUST NOT be used when the refines attribute is "
        "present."}},
      {EPUBError::OPF_MultipleCoverImages,
       {ErrorSeverity::Major, kOPF,
        "A <manifest> MUST NOT contain more than one item with the 'cover-image' attribute."}},
      {EPUBError::OPF_ConflictingPageSpread,
       {ErrorSeverity::Major, kOPF,
        "A spine <itemref> MUST NOT contain both the 'page-spread-left' and "
        "'page-spread-right' properties."}},
      {EPUBError::OPF_SpineMissingCoreFallback,
       {ErrorSeverity::Major, kOPF,
        "Content Documents referenced from the <spine> that are not Core Media types MUST "
        "have a Core Media fallback."}},
      {EPUBError::OPF_InvalidFallback,
       {ErrorSeverity::Critical, kOPF,
        "A manifest item's fallback attribute MUST provide the identifier of a valid, "
        "different manifest item."}},
      {EPUBError::OPF_FallbackWithoutContentDocument,
       {ErrorSeverity::Medium, kOPF, "A fallback chain MUST contain a valid EPUB Content Document."}},
      {EPUBError::OPF_CircularFallback,
       {ErrorSeverity::Critical, kOPF, "A fallback chain MUST NOT contain circular references."}},
      {EPUBError::OPF_NotWellFormedXml,
       {ErrorSeverity::Major, kOPF,
        "Resources that are XML-based Media Types MUST conform to XML 1.0 and XML-Namespaces."}},
      {EPUBError::OPF_ExternalDtdIdentifier,
       {ErrorSeverity::Medium, kOPF,
        "XML-based resources MUST NOT have external identifiers in their Document Type "
        "Definitions."}},
      {EPUBError::OPF_XInclude, {ErrorSeverity::Major, kOPF, "XML-based resources MUST NOT make use of XInclude."}},
      {EPUBError::OPF_XmlEncoding,
       {ErrorSeverity::Major, kOPF, "XML-based resources MUST be encoded in UTF-8 or UTF-16."}},
      {EPUBError::CD_NotXhtml,
       {ErrorSeverity::Major, kCD, "XHTML Content Documents MUST conform to XHTML/HTML5 specifications."}},
      {EPUBError::CD_XhtmlExtension,
       {ErrorSeverity::Minor, kCD, "XHTML Content Documents SHOULD use the .xhtml filename extension."}},
      {EPUBError::CD_NavMissingType,
       {ErrorSeverity::Major, kCD,
        "Top-level <nav> elements in a Navigation Document MUST contain an epub:type "
        "attribute."}},
      {EPUBError::CD_IncorrectEpubType, {ErrorSeverity::Medium, kCD, "The epub:type designates an incorrect value."}},
      {EPUBError::CD_NavChildren,
       {ErrorSeverity::Medium, kCD,
        "<nav> elements in a Navigation Document MUST only contain <hgroup>, <h1..6> and <ol> "
        "elements as direct descendants."}},
      {EPUBError::CD_NavHeading,
       {ErrorSeverity::Medium, kCD,
        "<h...> elements within <nav> elements in a Navigation Document MUST occur only once, "
        "and as the first child."}},
      {EPUBError::CD_NavListItem,
       {ErrorSeverity::Medium, kCD,
        "Navigation Document <li> elements MUST contain one <a> element and an optional <ol> "
        "element, OR contain one <span> element and one required <ol> element."}},
      {EPUBError::CD_TocNavCount,
       {ErrorSeverity::Major, kCD,
        "The 'toc' epub:type MUST occur on EXACTLY ONE <nav> element in the publication."}},
      {EPUBError::CD_TocNavCount2,
       {ErrorSeverity::Major, kCD,
        "The 'toc' epub:type MUST occur on EXACTLY ONE <nav> element in the publication."}},
      {EPUBError::CD_PageListNavCount,
       {ErrorSeverity::Major, kCD,
        "A publication MUST have no more than one <nav> element with an epub:type of "
        "'page-list'."}},
      {EPUBError::CD_LandmarksNavCount,
       {ErrorSeverity::Major, kCD,
        "A publication MUST have no more than one <nav> element with an epub:type of "
        "'landmarks'."}},
      {EPUBError::CD_NavMissingTitle,
       {ErrorSeverity::Major, kCD,
        "Navigation tables other than 'toc', 'page-list', and 'landmarks' MUST have a title "
        "as the first child of the <nav> element."}},
      {EPUBError::CD_SvgAnimation,
       {ErrorSeverity::Medium, kCD, "SVG Animation Elements and Animation Event Attributes MUST NOT occur."}},
      {EPUBError::CD_SvgForeignObject,
       {ErrorSeverity::Medium, kCD,
        "SVG <foreignObject> elements MUST contain only valid XHTML Content Document Flow "
        "content, and its requiredExtensions attribute, if given, MUST be set to "
        "'http://www.idpf.org/2007/ops'."}},
      {EPUBError::CD_SvgTitle,
       {ErrorSeverity::Medium, kCD,
        "SVG <title> elements MUST contain only valid XHTML Content Document Phrasing "
        "content."}},
      {EPUBError::CD_GlossaryRoot,
       {ErrorSeverity::Medium, kCD, "Glossaries must use the <dl> element as their root node."}},
      {EPUBError::MO_RootNotSmil,
       {ErrorSeverity::Critical, kMO, "The root element of all Media Overlay documents MUST be an <smil> element."}},
      {EPUBError::MO_SmilMissingVersion,
       {ErrorSeverity::Medium, kMO, "The root <smil> element of a Media Overlay MUST have a version attribute."}},
      {EPUBError::MO_SmilVersion,
       {ErrorSeverity::Medium, kMO, "The root <smil> element of a Media Overlay MUST have a version of '3.0'."}},
      {EPUBError::MO_HeadNotFirst,
       {ErrorSeverity::Medium, kMO,
        "The optional <head> element MUST only occur as the first child element of the root "
        "<smil> element."}},
      {EPUBError::MO_SingleBody,
       {ErrorSeverity::Major, kMO, "The root <smil> element MUST contain a single <body> child element."}},
      {EPUBError::MO_SingleBody2,
       {ErrorSeverity::Medium, kMO, "The root <smil> element MUST contain a single <body> child element."}},
      {EPUBError::MO_BodyEmpty,
       {ErrorSeverity::Major, kMO, "The <body> element MUST contain at least one <par> or <seq> child element."}},
      {EPUBError::MO_SeqEmpty,
       {ErrorSeverity::Major, kMO, "A <seq> element MUST contain at least one <par> or <seq> child element."}},
      {EPUBError::MO_ParWithoutText,
       {ErrorSeverity::Major, kMO, "A <par> element MUST contain a <text> child element."}},
      {EPUBError::MO_TextMissingSrc, {ErrorSeverity::Critical, kMO, "A <text> element MUST have a 'src' attribute."}},
      {EPUBError::MO_TextSrcNotInManifest,
       {ErrorSeverity::Major, kMO,
        "A <text> element's 'src' attribute MUST reference an item in the publication's "
        "<manifest>."}},
      {EPUBError::MO_TextSrcWithoutFragment,
       {ErrorSeverity::Medium, kMO, "A <text> element's 'src' attribute MUST contain a fragment identifier."}},
      {EPUBError::MO_AudioMissingSrc,
       {ErrorSeverity::Critical, kMO, "An <audio> element MUST have a 'src' attribute."}},
      {EPUBError::MO_AudioSrcNotInManifest,
       {ErrorSeverity::Major, kMO,
        "An <audio> element's 'src' attribute MUST reference an item in the publication's "
        "<manifest>."}},
      {EPUBError::MO_AudioSrcNotCoreMediaType,
       {ErrorSeverity::Medium, kMO,
        "An <audio> element's 'src' attribute MUST reference an item which is a member of the "
        "EPUB 3 Core Media Types."}},
      {EPUBError::MO_MissingDurationMetadata,
       {ErrorSeverity::Medium, kMO, "A SMIL manifest item has no corresponding media:duration metadata."}},
      {EPUBError::MO_DurationMismatch, {ErrorSeverity::Medium, kMO, "A SMIL / metadata duration mismatch."}},
      {EPUBError::MO_InvalidClockValue,
       {ErrorSeverity::Medium, kMO,
        "A given SMIL Clock Value (media:duration, clipBegin or clipEnd) has an invalid "
        "syntax."}},
      {EPUBError::MO_SmilParseFailure, {ErrorSeverity::Major, kMO, "A given SMIL XML file fails to parse."}},
      {EPUBError::MO_UnknownElement,
       {ErrorSeverity::Major, kMO, "A given SMIL file contains an unknown XML element."}},
      {EPUBError::MO_TextOutsidePar,
       {ErrorSeverity::Major, kMO,
        "A given SMIL file contains a text XML element that does not have a parallel parent "
        "time container."}},
      {EPUBError::MO_AudioOutsidePar,
       {ErrorSeverity::Major, kMO,
        "A given SMIL file contains an audio XML element that does not have a parallel parent "
        "time container."}},
      {EPUBError::MO_ParOutsideSeq,
       {ErrorSeverity::Major, kMO,
        "A given SMIL file contains a parallel time container XML element that does not have "
        "a sequence parent time container."}},
      {EPUBError::MO_SeqOutsideSeq,
       {ErrorSeverity::Major, kMO,
        "A given SMIL file contains a sequence time container XML element that does not have "
        "a sequence parent time container."}},
      {EPUBError::MO_TextrefNotInManifest,
       {ErrorSeverity::Medium, kMO,
        "A <body> <seq> or <par> element's 'epub:textref' attribute MUST reference an item in "
        "the publication's <manifest>."}},
      {EPUBError::CFI_LeadingZeroes, {ErrorSeverity::Medium, kCFI, "Numbers in CFIs MUST NOT have leading zeroes."}},
      {EPUBError::CFI_TrailingZeroes,
       {ErrorSeverity::Medium, kCFI,
        "Fractional numbers in CFIs MUST NOT have trailing zeroes in their fractional part."}},
      {EPUBError::CFI_IntegralNotInteger,
       {ErrorSeverity::Medium, kCFI, "Integral numbers in CFIs MUST be represented as integers."}},
      {EPUBError::CFI_FractionPrefix,
       {ErrorSeverity::Medium, kCFI, "Fraction numbers in CFIs in the range 1 > N > 0 MUST have a '0.' prefix."}},
      {EPUBError::CFI_Unescaped,
       {ErrorSeverity::Major, kCFI,
        "A CFI could not be parsed-- all special characters MUST be prefixed with a "
        "circumflex (^) character."}},
      {EPUBError::CFI_MissingLeadingSlash,
       {ErrorSeverity::Major, kCFI, "A CFI reference MUST begin with a slash (/) character."}},
      {EPUBError::CFI_FirstStepNotSpine,
       {ErrorSeverity::Major, kCFI,
        "An inter-publication CFI's first traversal step MUST be the location of the <spine> "
        "element within the publication's package document (usually '6')."}},
      {EPUBError::CFI_SingleComponent,
       {ErrorSeverity::Major, kCFI,
        "A CFI with only one component can't reasonably be expected to point to anything "
        "useful."}},
      {EPUBError::CFI_SecondStepNotSpine,
       {ErrorSeverity::Medium, kCFI, "A CFI's second component is expected to be an indirector via the spine."}},
      {EPUBError::CFI_StepOutOfBounds,
       {ErrorSeverity::Critical, kCFI, "A CFI's step value was beyond the bounds of available elements."}},
      {EPUBError::CFI_StepMissingId,
       {ErrorSeverity::Minor, kCFI,
        "A CFI step referencing an XML node with an 'id' attribute MUST assert that ID as "
        "part of the step."}},
      {EPUBError::CFI_IndirectionTarget,
       {ErrorSeverity::Major, kCFI,
        "A CFI indirection clause can only step into resources identified by: OPF <itemref> "
        "through <item> 'href' attribute, HTML5 <iframe> or <embed> 'src' attribute, HTML5 "
        "<object> 'data' attribute, or SVG <image> and <use> 'xlink:href' attributes."}},
      {EPUBError::CFI_IndirectionValueMissing,
       {ErrorSeverity::Major, kCFI, "The 'href', 'src', 'data' &c. value used for indirection MUST be present."}},
      {EPUBError::CFI_IndirectionMissingResource,
       {ErrorSeverity::Major, kCFI, "The target IRI of an indirection step references a missing resource."}},
      {EPUBError::CFI_CharacterOffsetOnElement,
       {ErrorSeverity::Major, kCFI,
        "A character offset MUST NOT be applied to an element, EXCEPT an HTML5 <img> element "
        "containing an 'alt' attribute."}},
      {EPUBError::CFI_CharacterOffsetNotTerminal,
       {ErrorSeverity::Major, kCFI, "A character offset MUST only appear in the terminating step of a CFI."}},
      {EPUBError::CFI_CharacterOffsetTooLarge,
       {ErrorSeverity::Major, kCFI,
        "A character offset MUST NOT be greater than the number of UTF-16 characters in the "
        "selected node."}},
      {EPUBError::CFI_TemporalOffsetTarget,
       {ErrorSeverity::Major, kCFI, "A CFI temporal offset MUST ONLY be used on an audio or video resource."}},
      {EPUBError::CFI_TemporalOffsetNotTerminal,
       {ErrorSeverity::Major, kCFI, "A CFI temporal offset MUST ONLY appear in the terminating step of a CFI."}},
      {EPUBError::CFI_SpatialOffsetForm,
       {ErrorSeverity::Major, kCFI, "A CFI spatial offset MUST be of the form 'xxx:yyy'."}},
      {EPUBError::CFI_SpatialOffsetRange,
       {ErrorSeverity::Major, kCFI, "A CFI spatial offset MUST ONLY render coordinates in the range 0..100."}},
      {EPUBError::CFI_TextAssertionPlacement,
       {ErrorSeverity::Major, kCFI,
        "A CFI text assertion MUST ONLY occur after a character offset terminating step."}},
      {EPUBError::CFI_SideBiasNotAtEnd,
       {ErrorSeverity::Major, kCFI, "A CFI side-bias assertion MUST ONLY occur at the end of a CFI."}},
      {EPUBError::CFI_SideBiasValue,
       {ErrorSeverity::Major, kCFI, "A CFI side-bias assertion MUST ONLY assert the values 'b' or 'a'."}},
      {EPUBError::CFI_InvalidRange,
       {ErrorSeverity::Major, kCFI,
        "A CFI range statement appears to be invalid. Did you forget to escape (^) something?"}},
      {EPUBError::CFI_SideBiasInRange,
       {ErrorSeverity::Medium, kCFI, "A ranged CFI MUST NOT contain any side-bias assertions."}},
      {EPUBError::CFI_RangeComponentCount,
       {ErrorSeverity::Medium, kCFI,
        "A CFI appears to have a number of range components other than 1 (no range) or 3 (a "
        "valid range)."}},
  };
  // The reference stays valid for the rest of the program.
  return table;
}

const char* EpubSpecCategory::name() const noexcept { return "EPUB Specification"; }

// Casts the raw int back to EPUBError. Any number without a row, including one outside the enum,
// yields kUnspecified.
std::string EpubSpecCategory::message(int code) const {
  const auto& table = SpecErrorTable();
  auto row = table.find(static_cast<EPUBError>(code));
  return row == table.end() ? kUnspecified : row->second.message;
}

const std::error_category& epub_spec_category() {
  // There is one category object for the process. std::error_code compares categories by address,
  // so every EPUB code must refer to this instance.
  static const EpubSpecCategory category;
  return category;
}

// Delegates with empty text, so what() is the table message alone.
epub_spec_error::epub_spec_error(EPUBError code) : epub_spec_error(code, std::string()) {}

// what() is composed once, here. code_ keeps the code, which the default handler reads to find the
// severity.
epub_spec_error::epub_spec_error(EPUBError code, const std::string& text)
    : std::runtime_error(Compose(SpecErrorCode(code), text)), code_(SpecErrorCode(code)) {}

std::string epub_spec_error::Compose(const std::error_code& code, const std::string& text) {
  // A code of value 0 adds no message, and the caller's text stands as given.
  if (code.value() == 0) return text;
  if (text.empty()) return code.message();
  // For example, text "book.epub" with OCF_ZipEncryption gives "book.epub: A container MUST NOT
  // use ZIP encryption.".
  return text + ": " + code.message();
}

ErrorHandlerFn ErrorHandler() {
  // Initialized once to DefaultErrorHandler and never reassigned here, so every call returns that
  // function.
  static const ErrorHandlerFn handler = DefaultErrorHandler;
  return handler;
}

// true means processing may go on, and false makes Raise throw.
bool DefaultErrorHandler(const error_details& details) {
  // Anything that is not a specification error stops, even a mislabelled record.
  const auto* error = dynamic_cast<const epub_spec_error*>(details.error);
  // A record marked as a specification error whose object is no epub_spec_error stops, as does any
  // record marked otherwise.
  if (!details.is_spec_error || error == nullptr) return false;
  const auto& table = SpecErrorTable();
  auto row = table.find(static_cast<EPUBError>(error->code().value()));
  // A specification code without a row lets processing go on.
  if (row == table.end()) return true;
  // Major and Critical stop processing. For example, OCF_MissingMimetype is Major, so
  // RaiseSpecError throws, while OPF_OpfExtension is Minor, so the call returns quietly.
  return row->second.severity == ErrorSeverity::Minor || row->second.severity == ErrorSeverity::Medium;
}

// The error lives only for this call, and what Raise throws is a copy of it.
void RaiseSpecError(EPUBError code, const std::string& text) { Raise(epub_spec_error(code, text), true); }

// Marked as not a specification error, so the default handler always refuses it and it is thrown.
void RaiseError(const std::system_error& error) { Raise(error, false); }

}  // namespace vro
