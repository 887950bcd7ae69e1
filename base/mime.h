// Media types by file-name extension: one table for the publications' resources and the
// page's own files.
#pragma once

#include <string_view>

namespace base {

// Who asks. A publication's resources get exactly these types: the manifests the core builds
// and the book server's answers carry them, and the page goes by them. The page's own files
// know a few types more (icons, plain text, WebAssembly) and none of the publication-only
// formats (packages, audio, most fonts).
enum class MimeUse { kPublication, kPage };

// The media type for `extension` (the text after the last ".", without it), compared
// exactly and case-sensitively, among the types that `use` knows;
// "application/octet-stream" when unknown. The result is a constant text.
std::string_view media_type_for_extension(std::string_view extension, MimeUse use);

}  // namespace base
