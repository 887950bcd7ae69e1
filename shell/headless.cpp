/*
 * A display-less App for tests: window calls, events, opener launches, picker requests and the
 * exit code are only recorded in members guarded by mu_, and the getters hand back copies.
 * invoke_text turns the callback-based handle_invocation into a blocking call through a promise.
 * on_event_thread runs its function inline, and emit wakes wait_for_event through changed_. start
 * builds the object and runs initialise before handing it out.
 */
#include "shell/headless.h"

#include <future>

namespace shell {

Sender main_page_sender() { return Sender{"main", true, std::string(kAssetOrigin)}; }

Headless::Headless(const Builder& builder, Context ctx, Paths paths, std::vector<std::string> links)
    : App(builder, std::move(ctx), std::move(paths), std::move(links)) {}

// stop_runtime runs here, before the members are destroyed, so plugin stops and queued tasks still
// see a whole Headless; the later call from App's destructor returns at once.
Headless::~Headless() { stop_runtime(); }

Result<std::unique_ptr<Headless>> Headless::start(const Builder& builder, Context ctx,
                                                  const std::filesystem::path& root,
                                                  std::vector<std::string> deep_links) {
  Paths paths = Paths::rooted_at(root, ctx.info.identifier);
  // The constructor is private, so the object is made with new rather than make_unique.
  std::unique_ptr<Headless> app(new Headless(builder, std::move(ctx), std::move(paths), std::move(deep_links)));
  // A failing plugin or setup hook returns its error, and the unique_ptr then destroys the
  // half-started app.
  TRY(app->initialise());
  return app;
}

Result<Json> Headless::invoke(std::string command, Json args, Sender sender) {
  // A rejection comes back as the error of invoke_text; a success is parsed back so tests compare
  // JSON values.
  TRY_ASSIGN(const std::string text, invoke_text(std::move(command), std::move(args), std::move(sender)));
  return base::parse_json_strict(text);
}

Result<std::string> Headless::invoke_text(std::string command, Json args, Sender sender) {
  // The promise is shared with the Responder's callback, which may run on a worker after a
  // timed-out call has already returned. The Responder settles once, so set_value runs at most
  // once.
  auto answer = std::make_shared<std::promise<Result<std::string>>>();
  std::future<Result<std::string>> done = answer->get_future();
  handle_invocation(Invocation{std::move(command), std::move(args), std::move(sender)},
                    Responder([answer](Result<std::string> r) { answer->set_value(std::move(r)); }));
  // A dispatcher may keep the responder and never answer, so the wait ends after 30 seconds.
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return base::err("no answer");
  return done.get();
}

SchemeResponse Headless::request(SchemeRequest request) {
  std::string_view uri = request.uri;
  std::string_view scheme = uri.substr(0, uri.find(':'));
  return handle_scheme(scheme, request);
}

SchemeResponse Headless::get(std::string uri) {
  SchemeRequest r;
  r.uri = std::move(uri);
  return request(std::move(r));
}

std::vector<Headless::Event> Headless::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

bool Headless::wait_for_event(std::string_view name, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // The predicate also sees events recorded before this call, so an earlier emit counts; at
  // timeout the predicate's last result is returned.
  return changed_.wait_for(lock, timeout, [&] {
    for (const Event& e : events_) {
      if (e.name == name) return true;
    }
    return false;
  });
}

void Headless::script_pick(Result<std::optional<std::filesystem::path>> answer) {
  std::lock_guard lock(mu_);
  picks_.push_back(std::move(answer));
}

std::vector<FileFilter> Headless::picker_requests() const {
  std::lock_guard lock(mu_);
  return pick_requests_;
}

bool Headless::navigate(std::string_view label, std::string_view url, bool followed) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  return !it->second.spec.navigation_filter || it->second.spec.navigation_filter({url, followed});
}

std::optional<std::pair<double, double>> Headless::window_size(std::string_view label) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  return it == windows_.end() ? std::nullopt : it->second.size;
}

std::vector<std::string> Headless::opened_urls() const {
  std::lock_guard lock(mu_);
  return opened_;
}

std::vector<std::string> Headless::presented() const {
  std::lock_guard lock(mu_);
  return presented_;
}

std::optional<int> Headless::exit_code() const {
  std::lock_guard lock(mu_);
  return exit_code_;
}

Status Headless::create_window(const WindowSpec& spec) {
  std::lock_guard lock(mu_);
  // try_emplace never replaces an existing window; a new one has no size until resize_window.
  auto [it, inserted] = windows_.try_emplace(spec.label, Window{spec, std::nullopt});
  if (!inserted) return base::err("a window labelled " + spec.label + " already exists");
  return {};
}

bool Headless::has_window(std::string_view label) const {
  std::lock_guard lock(mu_);
  return windows_.contains(label);
}

Status Headless::resize_window(std::string_view label, double width, double height) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return base::err("no window labelled " + std::string(label));
  it->second.size = std::pair{width, height};
  return {};
}

void Headless::present_window(std::string_view label) {
  std::lock_guard lock(mu_);
  if (windows_.contains(label)) presented_.emplace_back(label);
}

void Headless::emit(std::string_view event, const Json& payload) {
  {
    std::lock_guard lock(mu_);
    events_.push_back(Event{std::string(event), payload});
  }
  // Notified after the lock is released, so a woken waiter can take mu_ at once.
  changed_.notify_all();
}

void Headless::exit(int code) {
  std::lock_guard lock(mu_);
  exit_code_ = code;
}

Status Headless::launch_uri(std::string_view url) {
  std::lock_guard lock(mu_);
  opened_.emplace_back(url);
  return {};
}

Result<std::optional<std::filesystem::path>> Headless::show_picker(const FileFilter& filter) {
  std::lock_guard lock(mu_);
  pick_requests_.push_back(filter);
  // The request is kept even when no answer is scripted; that case answers cancel.
  if (picks_.empty()) return std::optional<std::filesystem::path>{};
  auto answer = std::move(picks_.front());
  picks_.pop_front();
  return answer;
}

}  // namespace shell
