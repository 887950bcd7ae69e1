#include "app/startup/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "app/startup/app_log.h"
#include "app/state/app_state.h"
#include "app/library/book_server.h"
#include "app/commands/commands.h"
#include "app/startup/app_context.h"
#include "app/deeplink/deep_links.h"
#include "app/library/library.h"
#include "app/deeplink/navigation.h"
#include "base/file.h"
#include "base/text.h"

namespace app {
namespace fs = std::filesystem;
namespace {

// A decimal floating-point number in the standard syntax: optional sign, digits with an
// optional fraction, optional exponent, or "inf", "infinity", "nan" in any letter case.
// No blanks, no hexadecimal.
std::optional<double> parse_decimal(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  std::string lower = base::ascii_lower(body);
  if (lower == "inf" || lower == "infinity") return negative ? -INFINITY : INFINITY;
  if (lower == "nan") return NAN;
  size_t i = 0, digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    size_t exp_start = i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
    if (i == exp_start) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // Out of range: the nearest representable value, as the standard parse gives.
  if (ec == std::errc::result_out_of_range) {
    value = std::strtod(std::string(body).c_str(), nullptr);
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<std::pair<double, double>> parse_size_arg(const std::vector<std::string>& args) {
  std::optional<std::string> value;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].starts_with("--size=")) {
      value = args[i].substr(7);
      break;
    }
    if (args[i] == "--size" && i + 1 < args.size()) {
      value = args[i + 1];
      break;
    }
  }
  if (!value) return std::nullopt;
  size_t x = value->find_first_of("xX");
  if (x == std::string::npos) return std::nullopt;
  auto w = parse_decimal(std::string_view(*value).substr(0, x));
  auto h = parse_decimal(std::string_view(*value).substr(x + 1));
  if (!w || !h || !std::isfinite(*w) || !std::isfinite(*h)) return std::nullopt;
  return std::pair{*w, *h};
}

bool is_part_file(const fs::path& path) {
  // Both kinds of temporary name have the extension: a download's and an atomic write's.
  return path.extension() == base::kPartExtension;
}

void remove_part_files(const fs::path& books) {
  auto dir = base::Directory::open(books);
  if (!dir.ok()) return;
  // An entry that cannot be read is passed over, not the rest of the folder; a folder that
  // keeps failing is given up after a few failed reads.
  for (int failures = 0; failures < 8;) {
    auto entry = dir->next();
    if (!entry.ok()) {
      ++failures;
      continue;
    }
    if (*entry == nullptr) break;
    // Removed as a file: a folder named "x.part" stays, and any failure is ignored.
    if (is_part_file((*entry)->d_name)) ::unlinkat(dir->fd(), (*entry)->d_name, 0);
  }
}

base::Status setup_app(shell::App& app, const std::vector<std::string>& args) {
  shell::WindowSpec main{"main", "index.html", navigation_filter};
  TRY(app.create_window(main));

  if (auto books = books_dir(app.paths()); books.ok()) remove_part_files(books.value());

  if (auto size = parse_size_arg(args); size && app.has_window("main")) {
    TRY(app.resize_window("main", size->first, size->second));
  }

  app.listen(std::string(shell::kDeepLinkEvent), [&app](const shell::Json& links) { handle_deep_links(app, links); });
  return {};
}

base::Status manage_app_states(shell::Builder& builder) { return builder.manage(std::make_shared<AppState>()); }

void configure_builder(shell::Builder& builder, std::vector<std::string> args) {
  // Plugin names and state types are distinct here, so none of these registrations can be
  // refused.
  (void)builder.plugin(shell::plugins::deep_link());
  builder.setup([args = std::move(args)](shell::App& app) { return setup_app(app, args); });
  (void)builder.plugin(shell::plugins::opener(true));
  (void)builder.plugin(shell::plugins::dialog());
  (void)builder.plugin(shell::plugins::log(configure_app_log));
  (void)manage_app_states(builder);
  builder.scheme("epub", serve_book_request);
  builder.dispatcher(invoke_handler);
}

shell::Context build_context_on_large_stack(shell::AssetTable assets) {
  struct Job {
    shell::AssetTable assets;
    std::optional<shell::Context> context;
  } job{assets, std::nullopt};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The context is built on its own thread with an 8 MiB stack, as the platform's main
  // thread has; building it on a smaller default stack is what this guards against.
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        pthread_setname_np(pthread_self(), "app-ctx-builder");
        auto* job = static_cast<Job*>(p);
        try {
          job->context = config::build_app_context(job->assets);
        } catch (const std::exception&) {
          // Reported by the caller: no context.
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", base::os_error_text(rc).c_str());
    std::abort();
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "creating the generated application context failed\n");
    // 101 tells launchers and crash reports "the application could not start": they compare
    // the status, so it stays this number.
    std::exit(101);
  }
  return std::move(*job.context);
}

}  // namespace app
