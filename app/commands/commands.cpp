#include "app/commands/commands.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <future>
#include <new>

#include "app/library/annotations.h"
#include "app/deeplink/deep_links.h"
#include "app/downloads/open_epub_url.h"
#include "app/library/image_mime.h"
#include "app/library/open_book.h"
#include "app/upload/upload_events.h"
#include "app/commands/wipe_app_data.h"
#include "base/file.h"
#include "base/text.h"

namespace app {
namespace fs = std::filesystem;
using base::Json;
using base::Result;

namespace {

constexpr std::string_view kNoSpeech = "TTS 없는 진단 빌드";
constexpr std::string_view kOutOfMemory = "메모리가 부족해 명령을 마치지 못했습니다.";

// Arguments of one call, read by key in the command table's order; the first failure is
// the shell's argument text.
class Args {
 public:
  explicit Args(const shell::Invocation& call) : call_(call) {}

  Result<std::string> text(const char* key) const {
    const Json* v = find(key);
    if (!v) return missing(key);
    if (!v->is_string()) return wrong_type(key, *v, "a string");
    return v->get<std::string>();
  }
  // A string, null or an absent member; the last two are none.
  Result<std::optional<std::string>> optional_text(const char* key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return wrong_type(key, *v, "a string");
    return std::optional<std::string>(v->get<std::string>());
  }
  // A boolean, null or an absent member; the last two are false.
  Result<bool> optional_flag(const char* key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return false;
    if (!v->is_boolean()) return wrong_type(key, *v, "a boolean");
    return v->get<bool>();
  }
  Result<std::vector<std::string>> texts(const char* key) const {
    const Json* v = find(key);
    if (!v) return missing(key);
    if (!v->is_array()) return wrong_type(key, *v, "a sequence");
    std::vector<std::string> out;
    for (const Json& item : *v) {
      if (!item.is_string()) return wrong_type(key, item, "a string");
      out.push_back(item.get<std::string>());
    }
    return out;
  }
  Result<float> number(const char* key) const {
    const Json* v = find(key);
    if (!v) return missing(key);
    if (!v->is_number()) return wrong_type(key, *v, "f32");
    return v->get<float>();
  }

 private:
  const Json* find(const char* key) const {
    if (!call_.args.is_object()) return nullptr;
    auto it = call_.args.find(key);
    return it == call_.args.end() ? nullptr : &*it;
  }
  base::Error invalid(const char* key, const std::string& reason) const {
    return base::err("invalid args `" + std::string(key) + "` for command `" + call_.command + "`: " + reason);
  }
  base::Error missing(const char* key) const {
    return invalid(key, "command " + call_.command + " missing required key " + key);
  }
  base::Error wrong_type(const char* key, const Json& v, const char* expected) const {
    return invalid(key, std::string("invalid type: ") + v.type_name() + ", expected " + expected);
  }

  const shell::Invocation& call_;
};

Json to_answer(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

template <class T, class F>
void answer_with(const shell::Responder& responder, Result<T> r, F&& to_json) {
  if (r.ok()) {
    responder.resolve(to_json(r.value()));
  } else {
    responder.reject(r.error());
  }
}

void answer(const shell::Responder& responder, Result<std::string> r) {
  answer_with(responder, std::move(r), [](const std::string& s) { return Json(s); });
}
void answer(const shell::Responder& responder, Result<std::optional<std::string>> r) {
  answer_with(responder, std::move(r), [](const std::optional<std::string>& s) { return to_answer(s); });
}
void answer(const shell::Responder& responder, base::Status s) {
  if (s.ok()) {
    responder.resolve(nullptr);
  } else {
    responder.reject(s.error());
  }
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int length; images are capped far below that.
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// The first failed argument read, in argument order (all are read eagerly; reading has
// no effects).
template <class... R>
base::Status first_failure(const R&... reads) {
  base::Status out;
  auto check = [&out](const auto& r) {
    if (out.ok() && !r.ok()) out = base::err(r.error());
  };
  (check(reads), ...);
  return out;
}

// The process's arguments, argument 0 included (the deep-link commands read them).
std::vector<std::string> process_arguments() {
  std::vector<std::string> args;
  auto text = base::read_file("/proc/self/cmdline");
  if (!text.ok()) return args;
  // Each argument ends in a NUL.
  for (std::string_view rest = *text; !rest.empty();) {
    const size_t end = std::min(rest.find('\0'), rest.size());
    args.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return args;
}

// Runs `body` of a command; one that throws (a book that needs more memory than there is)
// answers the command with a text instead of ending the process.
void settling_throws(const shell::Responder& responder, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    responder.reject(std::string(kOutOfMemory));
  } catch (const std::exception& e) {
    responder.reject(e.what());
  }
}

// Runs a task command's whole body (argument reading included) on the async runtime.
void as_task(shell::App& app, AppState& state, shell::Invocation call, shell::Responder responder,
             std::function<void(shell::App&, AppState&, const shell::Invocation&, const shell::Responder&)> body) {
  app.spawn([&app, &state, call = std::move(call), responder = std::move(responder), body = std::move(body)] {
    settling_throws(responder, [&] { body(app, state, call, responder); });
  });
}

// Runs `work` on the blocking-task pool, where it answers the command itself: the async
// worker that started it is free at once instead of waiting (pickers and downloads hold
// those workers for long). A throw answers with its text.
void answer_on_blocking_pool(shell::App& app, const shell::Responder& responder,
                             std::function<void(const shell::Responder&)> work) {
  (void)app.spawn_blocking(
      [responder, work = std::move(work)] { settling_throws(responder, [&] { work(responder); }); });
}

// The library rows, answered from the blocking-task pool: the books folder scanned with the
// open book's row marked current. Texts: the books_dir texts.
void library_list(shell::App& app, AppState& state, const shell::Responder& responder) {
  auto books = books_dir(app.paths());
  if (!books.ok()) return responder.reject(books.error());
  std::optional<std::string> open_path;
  if (auto path = open_book_path(state.open_book); path.ok()) open_path = std::move(path).value();
  std::optional<std::filesystem::path> markers_file;
  if (auto cache = app.paths().cache_dir(); cache.ok()) markers_file = cache.value() / kMarkerCacheFile;
  answer_on_blocking_pool(app, responder,
                          [folder = books.value(), open_path, &markers = state.markers,
                           markers_file](const shell::Responder& r) {
                            r.resolve_text(
                                base::to_json_text(to_json(list_entries(folder, open_path, markers, markers_file))));
                          });
}

}  // namespace

Result<std::string> image_data_url(const fs::path& path) {
  auto unreadable = [](const std::string& why) { return base::err("이미지를 읽지 못했습니다: " + why); };
  auto too_big = [] { return base::err("이미지가 10MB 를 넘습니다. 더 작은 이미지를 골라 주세요."); };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return unreadable(base::os_error_text(errno));
  if (static_cast<uint64_t>(st.st_size) > kImageCap) return too_big();
  auto file = base::open_for_reading(path);
  if (!file.ok()) return unreadable(file.error());
  // Read at most one byte past the cap, in case the file grew since it was measured.
  auto read = base::read_all(*file, kImageCap + 1);
  if (!read.ok()) return unreadable(read.error());
  const std::string bytes = std::move(read).value();
  if (bytes.size() > kImageCap) return too_big();
  const std::string mime = image_mime(bytes);
  if (!mime.starts_with("image/")) return base::err("이미지 파일이 아닙니다.");
  return "data:" + mime + ";base64," + base64(bytes);
}

Result<std::optional<std::string>> pick_image(shell::App& app) {
  TRY_ASSIGN(const std::optional<std::filesystem::path> picked,
             app.pick_file({"이미지", {"png", "jpg", "jpeg", "gif", "webp"}}));
  if (!picked) return std::optional<std::string>();
  TRY_ASSIGN(std::string url, image_data_url(*picked));
  return std::optional<std::string>(std::move(url));
}

Result<std::optional<std::string>> pick_publication(shell::App& app, const std::vector<std::string>& extensions,
                                                    PickedPaths& picked) {
  TRY_ASSIGN(const std::optional<std::filesystem::path> chosen, app.pick_file({"책", extensions}));
  if (!chosen) return std::optional<std::string>();
  const std::string path = chosen->native();
  {
    std::lock_guard lock(picked.mu);
    picked.paths.insert(path);
  }
  return std::optional<std::string>(base::lossy_utf8(path));
}

namespace {

// Reads a command's arguments from `call` and answers it through the responder; `state`
// is the application's, from which each body hands on only the members it touches.
using Body = void (*)(shell::App&, AppState&, const shell::Invocation&, const shell::Responder&);

// Inline commands run on the thread that delivers the call and have answered when the
// dispatcher returns; task commands run whole (argument reading included) on the async
// runtime, so the pickers, the scan and the uploads never hold that thread.
enum class Kind { inline_call, task };

struct Command {
  std::string_view name;
  Kind kind;
  Body body;
};

// Reads the text argument `key` and answers with what `body` makes of it.
template <class F>
void with_text(const shell::Invocation& call, const char* key, const shell::Responder& r, F&& body) {
  auto value = Args(call).text(key);
  if (!value.ok()) return r.reject(value.error());
  body(value.value());
}

// The voice commands of a build without speech: a bad call still gets the argument text.
void speech_voice_unavailable(shell::App&, AppState&, const shell::Invocation& c, const shell::Responder& r) {
  base::Status read = first_failure(Args(c).text("id"));
  r.reject(read.ok() ? std::string(kNoSpeech) : read.error());
}

// Sorted by name length; find_command compares lengths first, so a name is compared in
// full only with the names of its length.
constexpr std::array<Command, 17> kCommands = {{
    {"open_epub", Kind::inline_call,
     [](shell::App& a, AppState& st, const shell::Invocation& c, const shell::Responder& r) {
       with_text(c, "path", r, [&](const std::string& path) {
         answer(r, open_epub(path, books_dir(a.paths()), st.picked, st.open_book));
       });
     }},
    {"pick_image", Kind::task,
     [](shell::App& a, AppState&, const shell::Invocation&, const shell::Responder& r) { answer(r, pick_image(a)); }},
    {"annots_load", Kind::inline_call,
     [](shell::App& a, AppState& st, const shell::Invocation&, const shell::Responder& r) {
       answer(r, annots_load(a.paths(), st.open_book));
     }},
    {"annots_save", Kind::inline_call,
     [](shell::App& a, AppState& st, const shell::Invocation& c, const shell::Responder& r) {
       auto json = Args(c).text("json");
       auto place = Args(c).optional_flag("place");
       if (auto read = first_failure(json, place); !read.ok()) return r.reject(read.error());
       answer(r, annots_save(a.paths(), st.open_book, json.value(), place.value()));
     }},
    {"initial_page", Kind::inline_call,
     [](shell::App& a, AppState&, const shell::Invocation&, const shell::Responder& r) {
       r.resolve(to_answer(initial_page(a, process_arguments())));
     }},
    {"library_list", Kind::task,
     [](shell::App& a, AppState& st, const shell::Invocation&, const shell::Responder& r) { library_list(a, st, r); }},
    {"library_open", Kind::inline_call,
     [](shell::App& a, AppState& st, const shell::Invocation& c, const shell::Responder& r) {
       with_text(c, "file", r,
                 [&](const std::string& file) { answer(r, library_open(file, books_dir(a.paths()), st.open_book)); });
     }},
    // The download blocks for the whole transfer: it runs as a task so that the window,
    // the book server and the progress events stay live meanwhile.
    {"open_epub_url", Kind::task,
     [](shell::App& a, AppState& st, const shell::Invocation& c, const shell::Responder& r) {
       const Args read(c);
       auto url = read.text("url");
       auto sha = read.optional_text("sha");
       if (base::Status s = first_failure(url, sha); !s.ok()) return r.reject(s.error());
       answer(r, open_epub_url(a, st.download_gate, st.open_book, url.value(), sha.value()));
     }},
    {"wipe_app_data", Kind::inline_call,
     [](shell::App& a, AppState&, const shell::Invocation&, const shell::Responder& r) {
       r.resolve(Json(wipe_app_data(a)));
     }},
    {"upload_events", Kind::task,
     [](shell::App& a, AppState&, const shell::Invocation& c, const shell::Responder& r) {
       with_text(c, "batch", r, [&](const std::string& batch) {
         answer_on_blocking_pool(a, r, [&a, text = batch](const shell::Responder& done) {
           answer(done, upload_events(text, [&a] { return a.stopping(); }));
         });
       });
     }},
    {"library_remove", Kind::inline_call,
     [](shell::App& a, AppState& st, const shell::Invocation& c, const shell::Responder& r) {
       with_text(c, "file", r, [&](const std::string& file) {
         answer(r, library_remove(file, books_dir(a.paths()), st.open_book));
       });
     }},
    {"tts_synthesize", Kind::task,
     [](shell::App&, AppState&, const shell::Invocation& c, const shell::Responder& r) {
       const Args a(c);
       base::Status read = first_failure(a.text("id"), a.text("text"), a.number("speed"), a.text("lang"));
       r.reject(read.ok() ? std::string(kNoSpeech) : read.error());
     }},
    {"tts_list_voices", Kind::inline_call,
     [](shell::App&, AppState&, const shell::Invocation&, const shell::Responder& r) { r.resolve(Json::array()); }},
    {"pick_publication", Kind::task,
     [](shell::App& a, AppState& st, const shell::Invocation& c, const shell::Responder& r) {
       auto extensions = Args(c).texts("extensions");
       if (!extensions.ok()) return r.reject(extensions.error());
       answer(r, pick_publication(a, extensions.value(), st.picked));
     }},
    {"tts_remove_voice", Kind::task, speech_voice_unavailable},
    {"initial_deep_link", Kind::inline_call,
     [](shell::App& a, AppState& st, const shell::Invocation&, const shell::Responder& r) {
       r.resolve(to_answer(initial_deep_link(a, st.page_readiness, process_arguments())));
     }},
    {"tts_install_voice", Kind::task, speech_voice_unavailable},
}};

const Command* find_command(std::string_view name) {
  for (const Command& c : kCommands) {
    if (c.name.size() == name.size() && c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace

bool invoke_handler(shell::App& app, shell::Invocation call, shell::Responder responder) {
  const Command* command = find_command(call.command);
  if (!command) return false;
  AppState& state = app_state(app);
  if (command->kind == Kind::inline_call) {
    command->body(app, state, call, responder);
  } else {
    as_task(app, state, std::move(call), std::move(responder), command->body);
  }
  return true;
}

}  // namespace app
