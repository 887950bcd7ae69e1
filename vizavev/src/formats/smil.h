// Resolving a point in a DAISY SMIL file to the text and audio it plays; shared by the
// DAISY 2.02 and DAISY 3 readers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vizavev::formats {

struct SmilRefs {
  // Archive path of the text document, followed by "#fragment" when the src had one.
  std::optional<std::string> text;
  // Archive paths of every audio clip of the file, in document order, repeats kept.
  std::vector<std::string> audio;
};

// Parses `smil` (a file in the archive folder `folder`) and resolves the point `fragment`:
// the text reference is the src of the first "text" element at or below the element
// whose id equals the fragment (the root element when there is no fragment or no such
// id); the audio is every "audio" src of the whole file. Srcs are joined to `folder`.
// A file that does not parse gives no text and no audio.
SmilRefs smil_media_refs(std::string_view smil, std::string_view folder,
                         const std::optional<std::string>& fragment);

}  // namespace vizavev::formats
