#include "vizavev/formats/daisy202.h"

#include "base/book_limits.h"
#include "vizavev/publication/manifest.h"
#include "vizavev/publication/paths.h"
#include "vizavev/publication/measure_positions.h"
#include "vizavev/formats/smil.h"
#include "vizavev/xml/xml.h"

namespace vizavev::formats {
namespace {

bool is_heading(std::string_view name) {
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// What a heading of ncc.html gives: the href and the label of its first a.
struct Heading {
  std::string href;
  std::string label;
};

// Every h1 to h6 element of a document whose first a has an href, in document order, found
// in one walk. Headings nested in one another so that one a is the first of several make
// one entry, the outermost's, and a heading inside the label of another makes none: their
// text is in that label already, and a label of each would hold it again for every level
// they nest.
class HeadingWalk {
 public:
  // The headings are held in `account`, which must outlive the walk.
  explicit HeadingWalk(base::OpenAccount& account) : held_(account) {}

  std::vector<Heading>& headings() { return headings_; }
  base::Held& held() { return held_; }
  // Whether the account had room for every heading.
  bool complete() const { return complete_; }

  // The XML layer bounds the nesting depth, and with it this recursion.
  void walk(const xml::Element& el) {
    if (!complete_) return;
    const std::string_view name = el.local_name();
    const bool heading = !in_label_ && is_heading(name);
    const uint64_t round = round_;
    if (heading) ++waiting_;
    const bool label = !in_label_ && name == "a" && waiting_ > 0 && take(el);
    if (label) in_label_ = true;
    for (auto node = el.first_node(); node; node = node->next()) {
      if (node->is_element()) walk(node->element());
    }
    if (label) in_label_ = false;
    if (heading && round == round_) --waiting_;
  }

 private:
  // The first a of the headings waiting for one; says whether it labels an entry.
  bool take(const xml::Element& a) {
    waiting_ = 0;
    ++round_;
    const std::optional<std::string_view> href = a.attr("href");
    if (!href) return false;
    Heading heading{std::string(*href), publication::node_text(a)};
    if (!base::make_room(headings_, 1, held_) || !held_.grow(heading.href.capacity() + heading.label.capacity())) {
      complete_ = false;
      return false;
    }
    headings_.push_back(std::move(heading));
    return true;
  }

  std::vector<Heading> headings_;
  base::Held held_;
  bool complete_ = true;
  uint64_t waiting_ = 0;  // open headings that have met no a yet
  uint64_t round_ = 0;    // how many times an a ended the wait
  bool in_label_ = false;
};

// What the reader takes from ncc.html, whose tree is let go before any SMIL file is read.
struct Ncc {
  std::string title;
  std::vector<Heading> headings;
  base::Held held;  // the headings
};

base::Result<Ncc> read_ncc(publication::BookDocuments& documents, const std::string& ncc_entry,
                           base::OpenAccount& account) {
  TRY_ASSIGN(xml::MeasuredText text, documents.read(ncc_entry));
  auto doc = xml::Document::parse(std::move(text), ncc_entry, account);
  if (!doc.ok()) return base::err("ncc.html 파싱 실패: " + doc.error());
  const std::optional<xml::Element> title = doc->first("title");
  HeadingWalk walk(account);
  walk.walk(doc->root());
  // Each heading is an entry of the table of contents, which goes into the manifest.
  if (!walk.complete()) {
    return base::refusal(walk.held(), base::check_manifest_text);
  }
  return Ncc{title ? publication::node_text(*title) : "DAISY", std::move(walk.headings()), std::move(walk.held())};
}

}  // namespace

base::Result<Book> open_daisy202(const zip::Archive& archive, const std::string& path, const std::string& ncc_entry,
                                 base::OpenAccount& account) {
  const std::string base = publication::dir_of(ncc_entry);
  publication::BookDocuments documents(archive);
  TRY_ASSIGN(const Ncc ncc, read_ncc(documents, ncc_entry, account));
  const std::string& title = ncc.title;

  // Each file's clips once, files in the order the headings first reach them.
  DistinctPaths audio(account);
  SmilCache smil_cache(account, &audio);
  for (const Heading& heading : ncc.headings) {
    const SmilPoint point = split_point(heading.href);
    if (point.fragment) TRY(smil_cache.want(publication::join_normalize(base, point.file), *point.fragment));
  }
  DistinctPaths texts(account);
  // Flat entries {"href", "title"}, written as the headings come, held to what the
  // manifest they go into may take.
  base::JsonWriter toc(base::kManifestCeiling, account);
  toc.begin_array();
  for (const Heading& heading : ncc.headings) {
    // Past its limit the table refuses the book: the rest would only cost time.
    if (toc.overflow()) break;
    const SmilPoint point = split_point(heading.href);
    TRY_ASSIGN(const Smil* smil, smil_cache.get(documents, publication::join_normalize(base, point.file)));
    if (!smil) continue;
    if (const std::optional<std::string> text = smil->text_of(point.fragment)) {
      TRY(texts.add(std::string_view(*text).substr(0, text->find('#'))));
      toc.begin_object();
      toc.member("href", *text);
      toc.member("title", heading.label);
      toc.end_object();
    }
  }
  toc.end_array();

  Book book;
  book.source = ZipSource{path};
  if (!texts.list().empty()) {
    publication::ManifestWriter manifest(
        {.title = title, .language = "und", .identifier = path, .profile = publication::kEpubProfile}, account);
    uint64_t positions_held = 0;
    for (const std::string& text : texts.list()) {
      manifest.add({.href = text, .type = "application/xhtml+xml"});
      book.positions.add(text, "application/xhtml+xml", publication::entry_size(archive, text));
      TRY(publication::hold_positions(book.positions, positions_held, account));
    }
    // Every text comes with its entry, so there are entries.
    TRY_ASSIGN(book.manifest, std::move(manifest).finish([&](base::JsonWriter& out) {
      out.raw(toc);
      return true;
    }));
    return book;
  }
  if (!audio.list().empty()) {
    publication::ManifestWriter manifest(
        {.title = title, .language = "und", .identifier = path, .profile = publication::kAudiobookProfile}, account);
    for (const std::string& clip : audio.list()) manifest.add({.href = clip, .type = publication::mime_for(clip)});
    TRY_ASSIGN(book.manifest, std::move(manifest).finish());
    return book;
  }
  return base::err("DAISY 2.02: smil에서 텍스트/오디오 못 찾음");
}

}  // namespace vizavev::formats
