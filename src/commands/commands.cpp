/*
 * Dispatches the page's commands. invoke_handler looks the name up in a fixed table, reads
 * arguments through Args and answers through the Responder. The answer comes either at once on the
 * calling thread, or from a task on the app's async runtime (as_task), or from the blocking-task
 * pool. Results and Statuses become answers: a value resolves and an error rejects with its text.
 * Speech commands only check their arguments and then reject with a fixed text, since this build
 * has no speech engine. Throws inside task bodies become rejections instead of ending the process.
 */
#include "commands/commands.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <future>
#include <new>

#include "library/annotations.h"
#include "deeplink/deep_links.h"
#include "downloads/open_epub_url.h"
#include "commands/image_mime.h"
#include "library/open_book.h"
#include "upload/upload_events.h"
#include "commands/wipe_app_data.h"
#include "base/file.h"
#include "base/text.h"

namespace app {
namespace fs = std::filesystem;
using base::Json;
using base::Result;

namespace {

// The rejection text of every speech command whose arguments read correctly.
constexpr std::string_view kNoSpeech = "TTS 없는 진단 빌드";
constexpr std::string_view kOutOfMemory = "메모리가 부족해 명령을 마치지 못했습니다.";

// Arguments of one call, read by key in the command table's order; the first failure is
// the shell's argument text.
class Args {
 public:
  explicit Args(const shell::Invocation& call) : call_(call) {}

  // An absent key, or args that are not an object, fails with the missing-key text. A present
  // value that is not a string fails with the wrong-type text, which names the JSON type found.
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
  // Fails on the first element that is not a string, so a partly valid sequence gives no strings
  // at all. An empty array gives an empty vector.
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
  // Any JSON number, integer or not, is accepted and converted to float. The failure text names
  // the expected type as "f32".
  Result<float> number(const char* key) const {
    const Json* v = find(key);
    if (!v) return missing(key);
    if (!v->is_number()) return wrong_type(key, *v, "f32");
    return v->get<float>();
  }

 private:
  const Json* find(const char* key) const {
    // Args that are not an object count as every key absent. Each required read then fails as
    // missing, and optional_text gives none.
    if (!call_.args.is_object()) return nullptr;
    auto it = call_.args.find(key);
    return it == call_.args.end() ? nullptr : &*it;
  }
  base::Error invalid(const char* key, const std::string& reason) const {
    // Example: for a missing "path" in open_epub this produces "invalid args `path` for command
    // `open_epub`: command open_epub missing required key path".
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

// None becomes JSON null, so the page receives either a string or null.
Json to_answer(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

template <class T, class F>
void answer_with(const shell::Responder& responder, Result<T> r, F&& to_json) {
  // Each call answers exactly once: it resolves with to_json of the value on success, or rejects
  // with the error text.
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
    // A successful Status resolves with JSON null.
    responder.resolve(nullptr);
  } else {
    responder.reject(s.error());
  }
}

std::string base64(std::string_view bytes) {
  // Four characters for each started group of three bytes. For example, 4 bytes give 4*((4+2)/3) =
  // 8 characters, the last two being '=' padding.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int length; images are capped far below that.
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // n counts the encoded characters without the terminating NUL that EVP_EncodeBlock writes, and
  // resizing keeps exactly those.
  out.resize(static_cast<size_t>(n));
  return out;
}

// Listed in the same order as the lookup table, shortest name first.
enum class Command {
  open_epub, pick_image, annots_load, annots_save, initial_page, library_list, library_open, open_epub_url,
  wipe_app_data, upload_events, library_remove, tts_synthesize, tts_list_voices, pick_publication,
  tts_remove_voice, initial_deep_link, tts_install_voice,
};

// By name length first, so a name not in the table costs a few comparisons at most.
std::optional<Command> find_command(std::string_view name) {
  struct Entry {
    std::string_view name;
    Command command;
  };
  static const std::array<Entry, 17> kTable = {{
      {"open_epub", Command::open_epub},
      {"pick_image", Command::pick_image},
      {"annots_load", Command::annots_load},
      {"annots_save", Command::annots_save},
      {"initial_page", Command::initial_page},
      {"library_list", Command::library_list},
      {"library_open", Command::library_open},
      {"open_epub_url", Command::open_epub_url},
      {"wipe_app_data", Command::wipe_app_data},
      {"upload_events", Command::upload_events},
      {"library_remove", Command::library_remove},
      {"tts_synthesize", Command::tts_synthesize},
      {"tts_list_voices", Command::tts_list_voices},
      {"pick_publication", Command::pick_publication},
      {"tts_remove_voice", Command::tts_remove_voice},
      {"initial_deep_link", Command::initial_deep_link},
      {"tts_install_voice", Command::tts_install_voice},
  }};
  // Table names run from 9 characters (open_epub) to 17 (initial_deep_link, tts_install_voice), so
  // other lengths are refused before any scan. In the loop, the size test skips the string compare
  // for entries of another length.
  if (name.size() < 9 || name.size() > 17) return std::nullopt;
  for (const Entry& e : kTable) {
    if (e.name.size() == name.size() && e.name == name) return e.command;
  }
  return std::nullopt;
}

// The first failed argument read, in argument order (all are read eagerly; reading has
// no effects).
template <class... R>
base::Status first_failure(const R&... reads) {
  // out starts ok and takes only the first failed read's error; later failures leave it unchanged.
  // For example, with "id" missing and "speed" a string, the missing "id" is reported.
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
  // An unreadable cmdline gives no arguments, not an error.
  if (!text.ok()) return args;
  // Each argument ends in a NUL.
  for (std::string_view rest = *text; !rest.empty();) {
    // find gives npos when the last argument lacks its NUL, and min turns that into the end of
    // rest. For example, "a\0bc\0" yields "a" and "bc".
    const size_t end = std::min(rest.find('\0'), rest.size());
    args.emplace_back(rest.substr(0, end));
    // Skips the NUL. The clamp lets a final unterminated argument empty rest instead of
    // overrunning it.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return args;
}

// Runs `body` of a command; one that throws (a book that needs more memory than there is)
// answers the command with a text instead of ending the process.
void settling_throws(const shell::Responder& responder, const std::function<void()>& body) {
  // Only exceptions derived from std::exception are turned into rejections here. An out-of-memory
  // failure gets the fixed text, and any other exception gets its what() text.
  try {
    body();
  } catch (const std::bad_alloc&) {
    responder.reject(std::string(kOutOfMemory));
  } catch (const std::exception& e) {
    responder.reject(e.what());
  }
}

// Runs a task command's whole body (argument reading included) on the async runtime.
void as_task(shell::App& app, shell::Invocation call, shell::Responder responder,
             std::function<void(shell::App&, const shell::Invocation&, const shell::Responder&)> body) {
  // call, responder and body are moved into the task, so the caller must not use its own copies
  // afterwards. app is captured by reference and must outlive the task.
  app.spawn([&app, call = std::move(call), responder = std::move(responder), body = std::move(body)] {
    settling_throws(responder, [&] { body(app, call, responder); });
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
void library_list(shell::App& app, const shell::Responder& responder) {
  // A books-folder failure rejects at once. Failures of the open-book path and of the cache folder
  // only leave open_path or package_tests unset.
  auto books = books_dir(app.paths());
  if (!books.ok()) return responder.reject(books.error());
  std::optional<std::string> open_path;
  if (auto path = open_book_path(*app.state<OpenBook>()); path.ok()) open_path = std::move(path).value();
  std::optional<std::filesystem::path> package_tests;
  if (auto cache = app.paths().cache_dir(); cache.ok()) package_tests = cache.value() / kPackageTestsFile;
  // The blocking work receives copies of the folder, the open path and the test-file path, plus
  // the PackageTestCache state handle. It never reads the OpenBook slot.
  answer_on_blocking_pool(app, responder,
                          [folder = books.value(), open_path, tests = app.state<PackageTestCache>(),
                           package_tests](const shell::Responder& r) {
                            r.resolve_text(
                                base::to_json_text(to_json(list_entries(folder, open_path, *tests, package_tests))));
                          });
}

}  // namespace

// Builds a data URL such as "data:image/png;base64,..." for a PNG. The size is checked against
// kImageCap twice, first by the stat size and then by the bytes actually read. image_mime of the
// bytes must also start with "image/".
Result<std::string> image_data_url(const fs::path& path) {
  auto unreadable = [](const std::string& why) { return base::err("이미지를 읽지 못했습니다: " + why); };
  auto too_big = [] { return base::err("이미지가 10MB 를 넘습니다. 더 작은 이미지를 골라 주세요."); };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return unreadable(base::os_error_text(errno));
  // Refuses an oversized file before opening it.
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

// A picker failure passes its error on, and a cancelled pick answers none (null). A picked file
// answers its data URL or the reading error.
Result<std::optional<std::string>> pick_image(shell::App& app) {
  auto picked = app.pick_file({"이미지", {"png", "jpg", "jpeg", "gif", "webp"}});
  if (!picked.ok()) return picked.take_error();
  if (!picked.value()) return std::optional<std::string>();
  auto url = image_data_url(*picked.value());
  if (!url.ok()) return url.take_error();
  return std::optional<std::string>(std::move(url).value());
}

Result<std::optional<std::string>> pick_publication(shell::App& app, const std::vector<std::string>& extensions,
                                                    PickedPaths& picked) {
  auto chosen = app.pick_file({"책", extensions});
  if (!chosen.ok()) return chosen.take_error();
  if (!chosen.value()) return std::optional<std::string>();
  // The set keeps the picked path's raw native bytes. Only the answer sent to the page goes
  // through lossy_utf8.
  const std::string path = chosen.value()->native();
  {
    // The lock covers only the insert, so it is never held together with OpenBook::mu.
    std::lock_guard lock(picked.mu);
    picked.paths.insert(path);
  }
  return std::optional<std::string>(base::lossy_utf8(path));
}

// Returns false for a name not in the table and leaves the call and responder untouched. Every
// known command returns true; its answer has either been given before the return or belongs to a
// spawned task.
bool invoke_handler(shell::App& app, shell::Invocation call, shell::Responder responder) {
  auto command = find_command(call.command);
  if (!command) return false;
  const Args args(call);
  // Managed states are registered at start, before any page can call.
  auto slot = [&app]() -> OpenBook& { return *app.state<OpenBook>(); };
  auto picked = [&app]() -> PickedPaths& { return *app.state<PickedPaths>(); };

  switch (*command) {
    case Command::open_epub:
      // The synchronous commands read their one argument on the calling thread. They either reject
      // with its error text or answer with the command's result.
      if (auto path = args.text("path"); !path.ok()) {
        responder.reject(path.error());
      } else {
        // books_dir is passed as a Result, so a books-folder failure reaches open_epub instead of
        // being answered here.
        answer(responder, open_epub(path.value(), books_dir(app.paths()), picked(), slot()));
      }
      break;
    case Command::annots_load:
      answer(responder, annots_load(slot()));
      break;
    case Command::annots_save:
      if (auto json = args.text("json"); !json.ok()) {
        responder.reject(json.error());
      } else {
        answer(responder, annots_save(slot(), json.value()));
      }
      break;
    case Command::library_open:
      if (auto file = args.text("file"); !file.ok()) {
        responder.reject(file.error());
      } else {
        answer(responder, library_open(file.value(), books_dir(app.paths()), slot()));
      }
      break;
    case Command::library_remove:
      if (auto file = args.text("file"); !file.ok()) {
        responder.reject(file.error());
      } else {
        answer(responder, library_remove(file.value(), books_dir(app.paths()), slot()));
      }
      break;
    case Command::tts_list_voices:
      // Without a speech engine there are no voices, so this resolves with an empty array.
      responder.resolve(Json::array());
      break;
    case Command::pick_image:
      // call and responder are moved into the task, and nothing in this function uses them
      // afterwards.
      as_task(app, std::move(call), std::move(responder),
              [](shell::App& a, const shell::Invocation&, const shell::Responder& r) { answer(r, pick_image(a)); });
      break;
    case Command::pick_publication:
      as_task(app, std::move(call), std::move(responder),
              [](shell::App& a, const shell::Invocation& c, const shell::Responder& r) {
                // The extensions are read inside the task, so a bad argument is rejected from the
                // task.
                if (auto extensions = Args(c).texts("extensions"); !extensions.ok()) {
                  r.reject(extensions.error());
                } else {
                  answer(r, pick_publication(a, extensions.value(), *a.state<PickedPaths>()));
                }
              });
      break;
    case Command::library_list:
      as_task(app, std::move(call), std::move(responder),
              [](shell::App& a, const shell::Invocation&, const shell::Responder& r) { library_list(a, r); });
      break;
    case Command::tts_synthesize:
      as_task(app, std::move(call), std::move(responder),
              [](shell::App&, const shell::Invocation& c, const shell::Responder& r) {
                const Args a(c);
                // All four reads run even after an earlier one fails, and the earliest failure in
                // this order rejects. When every argument is valid, the fixed no-speech text
                // rejects instead, so this command never resolves.
                base::Status read = first_failure(a.text("id"), a.text("text"), a.number("speed"), a.text("lang"));
                r.reject(read.ok() ? std::string(kNoSpeech) : read.error());
              });
      break;
    case Command::tts_remove_voice:
    case Command::tts_install_voice:
      as_task(app, std::move(call), std::move(responder),
              [](shell::App&, const shell::Invocation& c, const shell::Responder& r) {
                // Both voice commands share this body: a missing or non-string "id" rejects with
                // its argument text, anything else with the no-speech text.
                base::Status read = first_failure(Args(c).text("id"));
                r.reject(read.ok() ? std::string(kNoSpeech) : read.error());
              });
      break;
    // The download blocks for the whole transfer: it runs as a task so that the window,
    // the book server and the progress events stay live meanwhile.
    case Command::open_epub_url:
      as_task(app, std::move(call), std::move(responder),
              [](shell::App& a, const shell::Invocation& c, const shell::Responder& r) {
                const Args read(c);
                auto url = read.text("url");
                auto sha = read.optional_text("sha");
                // url is read before sha, so a bad url is reported first. A sha that is absent or
                // null passes on as none.
                if (base::Status s = first_failure(url, sha); !s.ok()) return r.reject(s.error());
                answer(r, open_epub_url(a, *a.state<OpenBook>(), url.value(), sha.value()));
              });
      break;
    case Command::upload_events:
      as_task(app, std::move(call), std::move(responder),
              [](shell::App& a, const shell::Invocation& c, const shell::Responder& r) {
                auto batch = Args(c).text("batch");
                if (!batch.ok()) return r.reject(batch.error());
                // The batch text is copied into the blocking work, which answers the command from
                // there. upload_events gets a callback that reports a.stopping(). The async task
                // ends as soon as the work is queued.
                answer_on_blocking_pool(a, r, [&a, text = batch.value()](const shell::Responder& done) {
                  answer(done, upload_events(text, [&a] { return a.stopping(); }));
                });
              });
      break;
    case Command::initial_page:
      // Each call reads /proc/self/cmdline again and resolves with the string found or null.
      responder.resolve(to_answer(initial_page(app, process_arguments())));
      break;
    case Command::initial_deep_link:
      responder.resolve(to_answer(initial_deep_link(app, process_arguments())));
      break;
    case Command::wipe_app_data:
      // Resolves with whatever wipe_app_data returns, converted to JSON.
      responder.resolve(Json(wipe_app_data(app)));
      break;
  }
  return true;
}

}  // namespace app
