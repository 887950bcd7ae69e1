/*
 * Holds the logic both shells share. Responder copies share one State whose atomic flag lets only
 * the first answer reach the settle callback. App copies the Builder and starts its plugins, then
 * the setup hook, in initialise. Page calls pass the permission check, then the built-in commands,
 * then the dispatcher, while scheme requests go to the assets or a registered handler.
 * stop_runtime undoes the start: the pending delayed exit, the plugin stops in reverse, then both
 * pools.
 */
#include "shell/shell.h"

#include <atomic>
#include <exception>
#include <system_error>

#include "shell/assets.h"
#include "shell/permission.h"
#include "base/log.h"

namespace shell {

struct Responder::State {
  std::atomic<bool> settled{false};
  Settle settle;
};

Responder::Responder(Settle settle) : state_(std::make_shared<State>()) { state_->settle = std::move(settle); }

void Responder::answer(Result<Json> result) const {
  if (result.ok()) {
    resolve(result.value());
  } else {
    reject(result.error());
  }
}

// Serialised here and sent through resolve_text, so both paths share the once-only flag.
void Responder::resolve(const Json& value) const { resolve_text(base::to_json_text(value)); }

void Responder::resolve_text(std::string json_text) const {
  // exchange returns the earlier value, so only the first caller across all copies and threads
  // sees false and settles.
  if (state_->settled.exchange(true)) return;
  state_->settle(std::move(json_text));
}

void Responder::reject(std::string text) const {
  if (state_->settled.exchange(true)) return;
  state_->settle(base::err(std::move(text)));
}

Status Builder::plugin(Plugin p) {
  for (const Plugin& q : plugins_) {
    if (q.name == p.name) return base::err("plugin " + p.name + " is already registered");
  }
  plugins_.push_back(std::move(p));
  return {};
}

void Builder::scheme(std::string name, SchemeHandler handler) {
  // A replaced handler keeps its original place in the list.
  for (auto& [n, h] : schemes_) {
    if (n == name) {
      h = std::move(handler);
      return;
    }
  }
  schemes_.emplace_back(std::move(name), std::move(handler));
}

namespace plugins {
Plugin deep_link() { return {"deep-link", Json::object(), {}, {}}; }
Plugin opener(bool intercept_page_links) {
  return {"opener", Json{{"interceptPageLinks", intercept_page_links}}, {}, {}};
}
Plugin dialog() { return {"dialog", Json::object(), {}, {}}; }
Plugin log(std::function<Status(App&)> configure) { return {"log", Json::object(), std::move(configure), {}}; }
}  // namespace plugins

App::App(const Builder& builder, Context ctx, Paths paths, std::vector<std::string> deep_links)
    : builder_(builder),
      ctx_(std::move(ctx)),
      paths_(std::move(paths)),
      deep_links_(std::move(deep_links)),
      states_(builder.states()) {}

App::~App() { stop_runtime(); }

Status App::exit_after(std::chrono::milliseconds delay, int code) {
  std::lock_guard lock(mu_);
  // exit_thread_ stays joinable until stop_runtime joins it, so after a delayed exit has fired,
  // later calls still do nothing.
  if (stopped_ || exit_thread_.joinable()) return {};
  try {
    exit_thread_ = std::thread([this, delay, code] {
      std::unique_lock wait(mu_);
      // True means stopped_ was set during the wait, and the exit is skipped. mu_ is released
      // before exit so it is not held while the implementation runs.
      if (exit_wait_.wait_for(wait, delay, [this] { return stopped_; })) return;
      wait.unlock();
      exit(code);
    });
  } catch (const std::system_error& e) {
    return base::err(e.what());
  }
  return {};
}

void App::stop_runtime() {
  std::thread exit_thread;
  {
    std::lock_guard lock(mu_);
    // stopping_ is set even on a repeated call, before the early return.
    stopping_.store(true, std::memory_order_release);
    if (stopped_) return;
    stopped_ = true;
    // Moved out under the lock but joined outside it, since the thread needs mu_ to wake and
    // return.
    exit_thread = std::move(exit_thread_);
  }
  exit_wait_.notify_all();
  if (exit_thread.joinable()) exit_thread.join();
  const auto& plugins = builder_.plugins();
  for (auto it = plugins.rbegin(); it != plugins.rend(); ++it) {
    if (it->stop) it->stop();
  }
  // Workers stop before the blocking pool, whose futures their tasks may still wait on.
  workers_.stop();
  blocking_.stop();
}

const Plugin* App::plugin(std::string_view name) const {
  for (const Plugin& p : builder_.plugins()) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

void App::listen(std::string event, std::function<void(const Json&)> handler) {
  std::lock_guard lock(mu_);
  listeners_.emplace_back(std::move(event), std::move(handler));
}

void App::deliver(std::string_view event, const Json& payload) {
  // Handlers are copied under the lock and called outside it, so a handler may call listen without
  // deadlocking on mu_.
  std::vector<std::function<void(const Json&)>> handlers;
  {
    std::lock_guard lock(mu_);
    for (const auto& [name, h] : listeners_) {
      if (name == event) handlers.push_back(h);
    }
  }
  for (const auto& h : handlers) h(payload);
}

Status App::open_url(std::string_view url) {
  if (!has_plugin("opener")) return base::err("the opener plugin is not registered");
  if (!opener_scope_allows(ctx_.opener_scope, url)) {
    return base::err("not allowed to open url " + std::string(url));
  }
  return launch_uri(url);
}

Result<std::optional<std::filesystem::path>> App::pick_file(const FileFilter& filter) {
  if (!has_plugin("dialog")) return base::err("the dialog plugin is not registered");
  return show_picker(filter);
}

std::vector<std::string> App::current_deep_links() const {
  return has_plugin("deep-link") ? deep_links_ : std::vector<std::string>{};
}

void App::deliver_deep_links(const std::vector<std::string>& urls) {
  if (!has_plugin("deep-link")) return;
  on_event_thread([this, payload = Json(urls)] { deliver(kDeepLinkEvent, payload); });
}

void App::spawn(std::function<void()> task) { workers_.post(std::move(task)); }

Status App::initialise() {
  for (const Plugin& p : builder_.plugins()) {
    if (!p.init) continue;
    Status s = p.init(*this);
    // The first failing plugin ends the start; later plugins and the setup hook never run.
    if (!s.ok()) return base::err("plugin " + p.name + ": " + s.error());
  }
  if (builder_.setup_hook()) {
    Status s = builder_.setup_hook()(*this);
    if (!s.ok()) return base::err("Failed to setup app: " + s.error());
  }
  return {};
}

namespace {

// A string member of a shell command's arguments, or nothing.
std::optional<std::string> string_arg(const Json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

void App::handle_invocation(Invocation call, Responder responder) {
  // The check comes first, so even the built-in commands below are refused to a foreign sender.
  if (auto refused = refusal(ctx_.grant, call.sender, call.command)) {
    base::log::warn("shell", "refused page call: {}", *refused);
    responder.reject(*refused);
    return;
  }
  const std::string& cmd = call.command;
  if (cmd == "plugin:app|name") return responder.resolve(ctx_.info.name);
  if (cmd == "plugin:app|version") return responder.resolve(ctx_.info.version);
  if (cmd == "plugin:app|identifier") return responder.resolve(ctx_.info.identifier);
  if (cmd == "plugin:event|emit") {
    auto event = string_arg(call.args, "event");
    if (!event) return responder.reject("invalid args `event` for command `emit`: missing or not a string");
    // A missing payload is sent as JSON null.
    emit(*event, call.args.value("payload", Json()));
    return responder.resolve(nullptr);
  }
  if (cmd == "plugin:opener|open_url") {
    auto url = string_arg(call.args, "url");
    if (!url) return responder.reject("invalid args `url` for command `open_url`: missing or not a string");
    // A present, non-null "with" is refused before the scope is consulted.
    if (call.args.contains("with") && !call.args["with"].is_null()) {
      return responder.reject("not allowed to open url " + *url + " with a named application");
    }
    Status s = open_url(*url);
    return s.ok() ? responder.resolve(nullptr) : responder.reject(s.error());
  }
  // Copied because call is moved into the dispatcher, and the text is still needed for the
  // not-found answer.
  std::string name = cmd;
  bool taken = false;
  // Other "plugin:" commands never reach the dispatcher and end as not found.
  if (!name.starts_with("plugin:") && builder_.dispatcher()) {
    try {
      taken = builder_.dispatcher()(*this, std::move(call), responder);
    } catch (const std::exception& e) {
      // If the dispatcher already answered before throwing, this rejection is dropped.
      responder.reject(e.what());
      return;
    }
  }
  if (!taken) responder.reject("Command " + name + " not found");
}

SchemeResponse App::handle_scheme(std::string_view scheme, const SchemeRequest& request) {
  // The asset scheme is checked first, so a registered handler of the same name never runs.
  if (scheme == kAssetScheme) return serve_asset(ctx_, request);
  for (const auto& [name, handler] : builder_.schemes()) {
    if (name != scheme) continue;
    try {
      return handler(*this, request);
    } catch (const std::exception& e) {
      base::log::error("shell", "scheme {} failed: {}", name, e.what());
      // An exception becomes a 500 answer carrying its message.
      return SchemeResponse{500, {{"Content-Type", "text/plain"}}, e.what()};
    }
  }
  return SchemeResponse{404, {{"Content-Type", "text/plain"}}, "unknown scheme"};
}

}  // namespace shell
