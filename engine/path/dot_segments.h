// Resolving "." and ".." segments of an archive path, such as a manifest href joined to
// its package's folder ("OEBPS/" + "../fonts/a.otf" names "fonts/a.otf").
#pragma once

#include <string>

namespace vro {

// `path` with every "." segment removed and every ".." segment removing the segment
// before it. As in a URL, a ".." at the root stays there ("OEBPS/../../x" names "x"), so
// the result never climbs above the start of the path. Segments are split at '/' only
// and empty ones are kept, so a path without dot segments comes back unchanged
// ("OEBPS//x.css", "/x.xhtml") and "a..b" is an ordinary name. A final "." or ".."
// leaves the folder with its trailing '/' ("a/b/.." gives "a/").
std::string ResolveDotSegments(const std::string& path);

}  // namespace vro
