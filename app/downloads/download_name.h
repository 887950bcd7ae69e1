// Where a downloaded book is stored: the download key and the file names derived from the
// URL, so a second request for the same book with the same hash finds the stored copy.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// True when `sha` can serve as a key: at least 16 characters, all ASCII hex digits.
bool is_download_key(std::string_view sha);

// `sha` in lower case when it is a well-formed key; otherwise the SHA-256 of the URL text.
std::string download_key(std::string_view url, const std::optional<std::string>& sha);

// "<stem>-<first 16 characters of key>.epub". The stem is the URL's last path segment
// ("/file" suffixes and trailing "/" dropped first), percent-decoded, without ".epub",
// keeping only letters, digits, "-", "_" and "." (at most 40); "book" when none is left.
std::string stored_file_name(std::string_view url, std::string_view key);

// The temporary file a download is written to: `target` with the extension "part"
// ("x-0123.part" for "x-0123.epub"), not the full name followed by ".part" as in
// base::part_path. Partial files an interrupted download left in a books folder carry this
// name; the start-up clean-up that removes them goes by the extension, which both forms share.
std::filesystem::path download_part_path(const std::filesystem::path& target);

}  // namespace app
