/*
 * Holds the process-wide list of archive kinds, each a sniffer paired with a factory, and the
 * default ShouldCompress and InfoAtPath that archive kinds may override.
 */
#include "engine/archive/archive.h"

#include <list>
#include <utility>

namespace vro {

namespace {

struct ArchiveKind {
  Archive::ArchiveFactory factory;
  Archive::ArchiveSniffer sniffer;
};

// Built on first use and destroyed at exit with the callables it holds.
std::list<ArchiveKind>& RegistrationDomain() {
  static std::list<ArchiveKind> kinds;
  return kinds;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

bool Archive::ShouldCompress(const std::string&, const std::string& media_type, std::size_t size) const {
  // For example, image/png of 5000 bytes is not compressed, image/bmp of 5000 bytes is, and
  // text/html of 1023 bytes is not.
  if (Contains(media_type, "image/") && !Contains(media_type, "bmp")) return false;
  if (Contains(media_type, "video/") || Contains(media_type, "audio/")) return false;
  return size > 1023;
}

ArchiveItemInfo Archive::InfoAtPath(const std::string& path) const {
  ArchiveItemInfo info;
  info.SetPath(path);
  return info;
}

void Archive::Register(ArchiveFactory factory, ArchiveSniffer sniffer) {
  RegistrationDomain().push_front({std::move(factory), std::move(sniffer)});
}

std::unique_ptr<Archive> Archive::Open(const std::string& path) {
  for (const ArchiveKind& kind : RegistrationDomain()) {
    // The first accepting sniffer decides. A null result from its factory is returned as it is,
    // without trying later kinds.
    if (kind.sniffer(path)) return kind.factory(path);
  }
  return nullptr;
}

bool Archive::HasRegisteredKinds() { return !RegistrationDomain().empty(); }

}  // namespace vro
