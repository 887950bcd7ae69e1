// The application shell: what the reader application is written against. The application
// fills a `Builder` (plugins, managed state, URI schemes, the setup hook and the command
// dispatcher) and hands it with a `Context` to one implementation: `shell::gtk::run` (the
// real window, gtk.h) or `shell::Headless` (in-process, for tests, headless.h). Both give
// the application the same `App` handle.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/context.h"
#include "shell/paths.h"
#include "shell/scheme.h"
#include "shell/thread_pool.h"
#include "base/json.h"
#include "base/result.h"

namespace shell {

using base::Json;
using base::Result;
using base::Status;

class App;

// Who sent a page call. The GTK bridge fills it from facts the page cannot forge.
struct Sender {
  std::string window;      // label of the window whose web view sent it
  bool top_frame = false;  // sent by the top-level document, not by an iframe
  std::string origin;      // ASCII origin of the top-level page, e.g. "app://localhost"
};

// One command call from the page.
struct Invocation {
  std::string command;
  Json args = Json::object();  // the call's argument object
  Sender sender;
};

// Settles one page call exactly once: the first answer wins, later ones are dropped.
// Copies share the same call; safe to use from any thread. A success travels as JSON
// text, so a record can keep its own member order (`resolve_text`).
class Responder {
 public:
  using Settle = std::function<void(Result<std::string>)>;
  explicit Responder(Settle settle);

  void resolve(const Json& value) const;
  // `json_text` must be one JSON value, e.g. from `to_json_text`.
  void resolve_text(std::string json_text) const;
  void reject(std::string text) const;
  void answer(Result<Json> result) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Takes a page call: true when it owns the call (answered now or later through the
// responder), false when the name is not one of its commands; the shell then rejects the
// call with "Command {} not found". May answer inline or hand the call to `App::spawn`.
using Dispatcher = std::function<bool(App&, Invocation, Responder)>;

// Answers one request of a custom URI scheme; runs on the main thread.
using SchemeHandler = std::function<SchemeResponse(App&, const SchemeRequest&)>;

// Runs once when the application starts, after the plugins; an error stops the start
// with "Failed to setup app: {}".
using SetupHook = std::function<Status(App&)>;

// A named part of the shell, initialised at start in registration order. The shell's own
// features behind a plugin name (dialogs, opener, deep links) work only when it is added.
struct Plugin {
  std::string name;
  Json settings = Json::object();
  std::function<Status(App&)> init;  // may be empty
  std::function<void()> stop;        // may be empty; runs once as the App shuts down,
                                     // in reverse order, before the runtime stops
};

namespace plugins {
Plugin deep_link();                                 // "deep-link": current and new links
Plugin opener(bool intercept_page_links);           // "opener": open URLs with the system; with
                                                    // interception, page links for a new window too
Plugin dialog();                                    // "dialog": file pickers
Plugin log(std::function<Status(App&)> configure);  // "log": the logging setup
}  // namespace plugins

// Values kept by the shell for the process's lifetime, one per type.
class StateRegistry {
 public:
  // Refuses a second value of the same type.
  template <class T>
  Status manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    auto [it, inserted] = values_.emplace(std::type_index(typeid(T)), std::move(value));
    if (!inserted) return base::err(std::string("state already managed: ") + typeid(T).name());
    return {};
  }
  // The value of type T, or null when none was registered.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mu_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

// Everything the application registers before the start.
class Builder {
 public:
  // Plugins stay in registration order; a second plugin of the same name is refused.
  Status plugin(Plugin p);
  void setup(SetupHook hook) { setup_ = std::move(hook); }
  template <class T>
  Status manage(std::shared_ptr<T> value) {
    return states_->manage<T>(std::move(value));
  }
  // A later registration of the same scheme replaces the earlier one.
  void scheme(std::string name, SchemeHandler handler);
  void dispatcher(Dispatcher d) { dispatcher_ = std::move(d); }

  const std::vector<Plugin>& plugins() const { return plugins_; }
  const SetupHook& setup_hook() const { return setup_; }
  const std::shared_ptr<StateRegistry>& states() const { return states_; }
  const std::vector<std::pair<std::string, SchemeHandler>>& schemes() const { return schemes_; }
  const Dispatcher& dispatcher() const { return dispatcher_; }

 private:
  std::vector<Plugin> plugins_;
  SetupHook setup_;
  std::shared_ptr<StateRegistry> states_ = std::make_shared<StateRegistry>();
  std::vector<std::pair<std::string, SchemeHandler>> schemes_;
  Dispatcher dispatcher_;
};

// One navigation of a window's web view, of its page or of a frame in it: where it goes, and
// whether a link followed or a form submitted leads there (rather than a page or the user
// setting the address).
struct Navigation {
  std::string_view url;
  bool followed = false;
};

// A window to create: its label, the application page it loads (relative to the asset
// origin, e.g. "index.html") and the filter every navigation of its web view is put to.
struct WindowSpec {
  std::string label;
  std::string url;
  std::function<bool(const Navigation&)> navigation_filter;  // empty: allow all
};

// One named filter of a file picker; extensions without the dot.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// The name of the application event that carries new deep links (a JSON array of URLs).
inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// The running application, as commands, scheme handlers and the setup hook see it.
// Thread-safe unless a method says otherwise.
class App {
 public:
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  virtual ~App();

  const Context& context() const { return ctx_; }
  const Paths& paths() const { return paths_; }

  // Managed state by type (null when the type was never registered).
  template <class T>
  std::shared_ptr<T> state() const {
    return states_->get<T>();
  }

  // The plugin of that name, or null when it was not added.
  const Plugin* plugin(std::string_view name) const;
  bool has_plugin(std::string_view name) const { return plugin(name) != nullptr; }

  // Windows. Creating or resizing runs on the main thread (the setup hook, inline commands).
  virtual Status create_window(const WindowSpec& spec) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  virtual Status resize_window(std::string_view label, double width, double height) = 0;
  // Brings the window forward (shown, raised, focused); from any thread. Nothing happens
  // when there is no window of that label.
  virtual void present_window(std::string_view label) = 0;

  // Sends an event to the pages of every window; from any thread. Failures are ignored.
  virtual void emit(std::string_view event, const Json& payload) = 0;

  // Application events (not sent to pages), e.g. kDeepLinkEvent. Handlers run where the
  // shell delivers the event (the main thread in the GTK shell).
  void listen(std::string event, std::function<void(const Json&)> handler);

  // Opens `url` with the system's default handler when the opener plugin is present and
  // the context's opener scope admits it; else the refusal text.
  Status open_url(std::string_view url);

  // A single-file picker with one filter, shown and awaited: the picked path, or nothing
  // when the user cancels. Blocks; call it from a task, never from the main thread.
  Result<std::optional<std::filesystem::path>> pick_file(const FileFilter& filter);

  // The deep links the application was started with (needs the deep-link plugin).
  std::vector<std::string> current_deep_links() const;
  // New links from outside (a later launch): delivered to the listeners of kDeepLinkEvent
  // as a JSON array of URLs, on the main thread in the GTK shell, on the calling thread in
  // the headless one. Dropped without the deep-link plugin. From any thread.
  void deliver_deep_links(const std::vector<std::string>& urls);

  // Async runtime: `task` runs on a worker thread.
  void spawn(std::function<void()> task);
  // Runs `fn` on the blocking-task pool; the future carries its result or exception.
  template <class F>
  auto spawn_blocking(F fn) -> std::future<decltype(fn())> {
    return blocking_.submit(std::move(fn));
  }

  // Ends the application with `code` (the event loop stops; in the headless shell the
  // code is recorded).
  virtual void exit(int code) = 0;
  // Calls exit(code) after `delay`, from a plain thread of its own (so busy workers never
  // hold it up). The App owns that thread: shutting down first cuts the wait short, skips
  // the exit and joins it. While one delayed exit is pending, later calls change nothing.
  // Fails only when no thread can be started.
  Status exit_after(std::chrono::milliseconds delay, int code);

  // True once the application has begun to shut down. Long work (a download, an upload)
  // checks it and gives up, so that shutting down never waits for a transfer.
  bool stopping() const { return stopping_.load(std::memory_order_acquire); }

  // The shell's side of one page call: permission check, the shell's own commands, then
  // the dispatcher. Used by both implementations; tests reach it through `Headless`.
  void handle_invocation(Invocation call, Responder responder);
  // The shell's side of one custom-scheme request (the "app" assets or a registered
  // handler); unknown schemes answer 404.
  SchemeResponse handle_scheme(std::string_view scheme, const SchemeRequest& request);

 protected:
  App(const Builder& builder, Context ctx, Paths paths, std::vector<std::string> deep_links);
  // Starts the plugins in order, then the setup hook; the error text if one fails.
  Status initialise();
  // Delivers an application event to its listeners (on the calling thread).
  void deliver(std::string_view event, const Json& payload);

  // Marks the App stopping, stops the plugins, then waits for every queued task;
  // implementations call it first in their destructor, so nothing runs against a
  // half-destroyed App. Idempotent.
  void stop_runtime();

  // Runs `fn` where application events are delivered.
  virtual void on_event_thread(std::function<void()> fn) = 0;
  virtual Status launch_uri(std::string_view url) = 0;
  virtual Result<std::optional<std::filesystem::path>> show_picker(const FileFilter& filter) = 0;

 private:
  Builder builder_;
  Context ctx_;
  Paths paths_;
  std::vector<std::string> deep_links_;
  std::shared_ptr<StateRegistry> states_;
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::function<void(const Json&)>>> listeners_;
  bool stopped_ = false;
  std::atomic<bool> stopping_{false};
  std::condition_variable exit_wait_;  // with mu_; woken when the App stops
  std::thread exit_thread_;            // the delayed exit, joined by stop_runtime
  ThreadPool blocking_{4};             // declared first: tasks of `workers_` may still wait on it
  ThreadPool workers_{4};
};

}  // namespace shell
