/*
 * Runs the shell on GTK and WebKitGTK. run initialises GTK, collects deep links from the
 * arguments, builds one GtkApp and spins the GTK main loop until the last window closes or exit is
 * called. GtkApp owns one WebKit context with the asset scheme and the builder's schemes
 * registered. It opens each window as a web view whose top frame gets the nonce-stamped bridge
 * script, and it routes page calls through on_message and navigations through decide_policy. Work
 * from other threads is posted through on_main_loop; windows_mu_ guards the window list and the
 * pending main spec, and pick_mu_ guards the waiting pickers.
 */
#include "shell/gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

#include "base/log.h"
#include "shell/permission.h"

namespace shell::gtk {
namespace {

namespace fs = std::filesystem;

// Name of the script message handler; the bridge script posts to window.webkit.messageHandlers
// under this same name, so the two must agree.
constexpr const char* kHandler = "vireo";

// A fresh random text; the bridge script carries it so that calls from iframes, which
// never receive the script, can be told apart from calls of the top-level page.
std::string random_nonce() {
  std::random_device rd;
  std::string s;
  // Four random 32-bit values, eight hex digits each, make a 32-character nonce.
  for (int i = 0; i < 4; ++i) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(rd()));
    s += buf;
  }
  return s;
}

// The page-side bridge: `window.vireo.invoke(cmd, args)` returns a Promise that rejects
// with the plain error text, `window.vireo.listen(event, cb)` subscribes to events and
// returns the unsubscribe function. The native side answers every call with a JSON text
// {"ok": value} or {"error": text}.
std::string bridge_script(const std::string& nonce) {
  // The nonce appears twice: in every posted message, where on_message compares it to set
  // top_frame, and in the name of the delivery function that emit calls.
  return R"JS((() => {
  const handler = window.webkit.messageHandlers.)JS" +
         std::string(kHandler) + R"JS(;
  const nonce = ")JS" +
         nonce + R"JS(";
  const listeners = new Map();
  const invoke = (cmd, args) =>
    handler.postMessage(JSON.stringify({ nonce, cmd, args: args ?? {} })).then((text) => {
      const answer = JSON.parse(text);
      if ("error" in answer) throw answer.error;
      return answer.ok;
    });
  const listen = (event, cb) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(cb);
    return () => listeners.get(event).delete(cb);
  };
  const deliver = (event, payload) => {
    for (const cb of listeners.get(event) ?? []) {
      try { cb({ event, payload }); } catch (e) { console.error(e); }
    }
  };
  Object.defineProperty(window, "vireo", { value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, "__vireo_deliver_)JS" +
         nonce + R"JS(", { value: deliver });
})();)JS";
}

// A captureless lambda as a GObject signal handler.
template <class F>
GCallback callback(F* fn) {
  // Valid only for a captureless lambda turned into a function pointer with unary +; its parameter
  // list must match the signal's, because GObject does not check it.
  return reinterpret_cast<GCallback>(fn);
}

// Runs `fn` on the main loop.
void on_main_loop(std::function<void()> fn) {
  // The function goes to the heap because the idle source outlives the caller; the destroy notify
  // deletes it after its single run (G_SOURCE_REMOVE).
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Owns the WebKit context and the windows. The signal handlers of each view and widget refer to
// their Window by raw pointer, so an entry must stay in windows_ until its widget's destroy signal
// has run.
class GtkApp final : public App {
 public:
  GtkApp(const Builder& builder, Context ctx, Paths paths, std::vector<std::string> links, bool automation);
  ~GtkApp() override;

  Status create_window(const WindowSpec& spec) override;
  bool has_window(std::string_view label) const override;
  Status resize_window(std::string_view label, double width, double height) override;
  void present_window(std::string_view label) override;
  void emit(std::string_view event, const Json& payload) override;
  void exit(int code) override;

  // Only forwards to the App's initialise; run calls it after construction and before the main
  // loop.
  Status start() { return initialise(); }
  int exit_code() const { return exit_code_; }

 private:
  // Per-window state passed as user data to every signal of its view and widget; app lets the
  // static handlers reach the GtkApp.
  struct Window {
    GtkApp* app = nullptr;
    WindowSpec spec;
    GtkWidget* widget = nullptr;
    WebKitWebView* view = nullptr;
  };

  void on_event_thread(std::function<void()> fn) override { on_main_loop(std::move(fn)); }
  Status launch_uri(std::string_view url) override;
  Result<std::optional<fs::path>> show_picker(const FileFilter& filter) override;

  void setup_context();
  void register_scheme(const std::string& name);
  void serve_scheme(const std::string& scheme, WebKitURISchemeRequest* request);
  WebKitWebView* open_window(const WindowSpec& spec);
  void on_message(Window& w, JSCValue* value, WebKitScriptMessageReply* reply);
  bool decide_policy(Window& w, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void window_closed(Window* w);

  WebKitWebContext* web_context_ = nullptr;
  std::string nonce_ = random_nonce();
  bool automation_;
  std::optional<WindowSpec> pending_main_;  // automation: opened when WebDriver asks
  mutable std::mutex windows_mu_;
  std::vector<std::unique_ptr<Window>> windows_;  // changed on the main thread only
  int exit_code_ = 0;

  // Pickers waiting for the main thread; answered with an error if the loop ends first.
  std::mutex pick_mu_;
  bool closing_ = false;
  // The promises are shared so that either the destructor or the dialog's completion can answer,
  // whichever comes first; only the one that still finds the promise in the list sets its value.
  std::vector<std::shared_ptr<std::promise<Result<std::optional<fs::path>>>>> pending_picks_;

  // Scheme requests being answered; stopped before the App goes.
  ThreadPool requests_{3};
};

GtkApp::GtkApp(const Builder& builder, Context ctx, Paths paths, std::vector<std::string> links, bool automation)
    : App(builder, std::move(ctx), std::move(paths), std::move(links)), automation_(automation) {
  // Order matters: the schemes are registered on web_context_, which setup_context creates.
  setup_context();
  register_scheme(std::string(kAssetScheme));
  for (const auto& [name, handler] : builder.schemes()) register_scheme(name);
}

GtkApp::~GtkApp() {
  {
    std::lock_guard lock(pick_mu_);
    closing_ = true;
    // Wakes every show_picker still blocked on its future; closing_ makes later calls fail at
    // once, and dialogs that finish afterwards find their promise gone.
    for (auto& p : pending_picks_) p->set_value(base::err("the application is closing"));
    pending_picks_.clear();
  }
  // The workers capture this, so they stop before the runtime, the windows and the context go.
  requests_.stop();
  stop_runtime();
  for (auto& w : windows_) {
    if (w->widget != nullptr) {
      // The handlers are disconnected first so destroy does not call window_closed, which would
      // erase from windows_ during this loop and call gtk_main_quit.
      g_signal_handlers_disconnect_by_data(w->widget, w.get());
      gtk_widget_destroy(w->widget);
    }
  }
  g_object_unref(web_context_);
}

void GtkApp::setup_context() {
  // WebKit's own storage lives in the application's folders, not under the program name.
  auto data = paths().data_dir();
  auto cache = paths().cache_dir();
  // When either folder is unavailable, WebKit's storage is ephemeral and kept in memory only.
  WebKitWebsiteDataManager* manager =
      data.ok() && cache.ok()
          ? webkit_website_data_manager_new("base-data-directory", (data.value() / "webkit").c_str(),
                                            "base-cache-directory", (cache.value() / "webkit").c_str(), nullptr)
          : webkit_website_data_manager_new_ephemeral();
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager, so the local one is dropped.
  g_object_unref(manager);

  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    // Under automation WebDriver starts the session. The application info names it, and each
    // create-web-view request opens a window from the spec that create_window stored, or from a
    // default "main" window at "index.html".
    g_signal_connect(web_context_, "automation-started",
                     callback(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       auto* self = static_cast<GtkApp*>(data);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, self->context().info.name.c_str());
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        callback(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                          auto* app = static_cast<GtkApp*>(d);
                                          WindowSpec spec{"main", "index.html", {}};
                                          {
                                            std::lock_guard lock(app->windows_mu_);
                                            // The pending spec is consumed, so any later request
                                            // opens the default spec.
                                            if (app->pending_main_) spec = *app->pending_main_;
                                            app->pending_main_.reset();
                                          }
                                          return app->open_window(spec);
                                        }),
                                        self);
                     }),
                     this);
  }
}

void GtkApp::register_scheme(const std::string& name) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // Each scheme is marked secure and CORS-enabled before its handler is registered.
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  // The handler data pairs this with a heap copy of the name; the destroy notify that WebKit calls
  // when it drops the handler frees both.
  auto* scheme = new std::string(name);
  webkit_web_context_register_uri_scheme(
      web_context_, name.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<std::pair<GtkApp*, std::string*>*>(data);
        self->first->serve_scheme(*self->second, request);
      },
      new std::pair<GtkApp*, std::string*>(this, scheme),
      [](gpointer data) {
        auto* p = static_cast<std::pair<GtkApp*, std::string*>*>(data);
        delete p->second;
        delete p;
      });
}

// The request is read here, on the main thread, and answered there too, but the handler
// runs on a worker: reading a resource may take seconds (a huge or hostile chapter), and
// the window must keep drawing and answering meanwhile.
void GtkApp::serve_scheme(const std::string& scheme, WebKitURISchemeRequest* request) {
  SchemeRequest req;
  req.uri = webkit_uri_scheme_request_get_uri(request);
  req.method = webkit_uri_scheme_request_get_http_method(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          static_cast<SchemeRequest*>(out)->headers.push_back({name, value});
        },
        &req);
  }
  // The whole request body is read synchronously into req before a worker gets it; a read error
  // ends the loop just as end of stream does.
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char buf[65536];
    gssize n;
    while ((n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr)) > 0) req.body.append(buf, n);
    g_object_unref(body);
  }
  // The request is referenced so it survives until the main-loop callback has finished it; that
  // callback drops this reference last.
  g_object_ref(request);
  requests_.post([this, scheme, request, req = std::move(req)] {
    // handle_scheme runs on the worker; the response sits in a shared_ptr so the GBytes below can
    // keep it alive.
    auto res = std::make_shared<SchemeResponse>(handle_scheme(scheme, req));
    on_main_loop([request, res] {
      // The body is handed over without a copy; the bytes keep the response alive.
      GBytes* bytes = g_bytes_new_with_free_func(
          res->body.data(), res->body.size(),
          [](gpointer keep) { delete static_cast<std::shared_ptr<SchemeResponse>*>(keep); },
          new std::shared_ptr<SchemeResponse>(res));
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      WebKitURISchemeResponse* response =
          webkit_uri_scheme_response_new(stream, static_cast<gint64>(res->body.size()));
      webkit_uri_scheme_response_set_status(response, res->status, nullptr);
      SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const Header& h : res->headers) {
        soup_message_headers_append(out, h.name.c_str(), h.value.c_str());
        // Content-Type is set both as a header and as the response's content type; the name match
        // ignores case.
        if (g_ascii_strcasecmp(h.name.c_str(), "Content-Type") == 0) {
          webkit_uri_scheme_response_set_content_type(response, h.value.c_str());
        }
      }
      webkit_uri_scheme_response_set_http_headers(response, out);  // takes `out`
      webkit_uri_scheme_request_finish_with_response(request, response);
      // WebKit holds what it still needs after finish, so the local references are dropped; the
      // body lives on through the bytes' free function.
      g_object_unref(response);
      g_object_unref(stream);
      g_bytes_unref(bytes);
      g_object_unref(request);
    });
  });
}

Status GtkApp::create_window(const WindowSpec& spec) {
  // A duplicate label fails. has_window reports a pending main window as absent, so a second
  // create of "main" under automation replaces the pending spec.
  if (has_window(spec.label)) return base::err("a window labelled " + spec.label + " already exists");
  if (automation_ && spec.label == "main") {
    std::lock_guard lock(windows_mu_);
    pending_main_ = spec;  // WebDriver asks for the view once its session starts
    return {};
  }
  open_window(spec);
  return {};
}

WebKitWebView* GtkApp::open_window(const WindowSpec& spec) {
  auto w = std::make_unique<Window>();
  Window* win = w.get();
  win->app = this;
  win->spec = spec;

  // Each window gets its own content manager and reply-capable handler, so on_message knows which
  // Window posted.
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandler, nullptr);
  g_signal_connect(ucm, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   callback(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer data) -> gboolean {
                     auto* w = static_cast<Window*>(data);
                     w->app->on_message(*w, value, reply);
                     // TRUE tells WebKit the message is taken here; the reply is returned later
                     // through settle.
                     return TRUE;
                   }),
                   win);
  // Only the top frame of our own pages gets the bridge; iframes (book chapters) never do.
  std::string own = std::string(kAssetOrigin) + "/*";
  std::string own_http = std::string(kAssetHttpOrigin) + "/*";
  // The bridge is injected only into URLs matching these patterns, in the top frame and at
  // document start, before the page's own scripts.
  const char* allow[] = {own.c_str(), own_http.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(bridge_script(nonce_).c_str(),
                                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                            ucm, "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(ucm);
  g_signal_connect(view, "decide-policy",
                   callback(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                                gpointer data) -> gboolean {
                     auto* w = static_cast<Window*>(data);
                     return w->app->decide_policy(*w, d, t) ? TRUE : FALSE;
                   }),
                   win);

  win->view = view;
  win->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win->widget), context().info.name.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win->widget), 1024, 768);
  // The icon is used only when it is exactly 4 × 32 × 32 = 4096 bytes; any other size, empty
  // included, sets no icon.
  if (const std::string& icon = context().window_icon; icon.size() == 4u * kWindowIconSide * kWindowIconSide) {
    // The context outlives every window, so the pixels are used where they lie.
    GBytes* pixels = g_bytes_new_static(icon.data(), icon.size());
    // RGB with alpha, 8 bits per sample, 32 by 32 pixels, and a row stride of 4 × 32 = 128 bytes.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSide,
                                                  kWindowIconSide, 4 * kWindowIconSide);
    gtk_window_set_icon(GTK_WINDOW(win->widget), pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(pixels);
  }
  gtk_container_add(GTK_CONTAINER(win->widget), GTK_WIDGET(view));
  // The page (window.close()) or WebDriver closing the view closes its window.
  g_signal_connect(view, "close", callback(+[](WebKitWebView*, gpointer data) {
                     gtk_widget_destroy(static_cast<Window*>(data)->widget);
                   }),
                   win);
  // Every way a window goes ends in destroy, which removes its Window from windows_.
  g_signal_connect(win->widget, "destroy", callback(+[](GtkWidget*, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     w->app->window_closed(w);
                   }),
                   win);
  {
    std::lock_guard lock(windows_mu_);
    // Ownership moves into windows_; win stays valid because the object held by the unique_ptr
    // does not move.
    windows_.push_back(std::move(w));
  }
  // Under automation the view starts blank and WebDriver navigates it.
  if (!automation_) {
    std::string url = std::string(kAssetOrigin) + "/" + spec.url;
    webkit_web_view_load_uri(view, url.c_str());
  }
  gtk_widget_show_all(win->widget);
  return view;
}

void GtkApp::window_closed(Window* w) {
  // The Window is moved out under the lock and freed after it, when gone leaves scope.
  std::unique_ptr<Window> gone;
  bool last = false;
  {
    std::lock_guard lock(windows_mu_);
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& p) { return p.get() == w; });
    // A window no longer in the list is ignored.
    if (it == windows_.end()) return;
    gone = std::move(*it);
    windows_.erase(it);
    last = windows_.empty();
  }
  // Closing the last window ends gtk_main; run then returns exit_code_, which is still 0 unless
  // exit set it.
  if (last) gtk_main_quit();
}

void GtkApp::on_message(Window& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  // The reply and the JS context are referenced because the answer may come later and from any
  // thread; settle posts it to the main loop, which drops both references there.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  auto settle = [reply, js](Result<std::string> r) {
    // r.value() is spliced in as JSON text, so it must already be valid JSON; error texts go
    // through Json so that they are escaped.
    std::string text = r.ok() ? "{\"ok\":" + r.value() + "}" : base::to_json_text(Json{{"error", r.error()}});
    on_main_loop([reply, js, text] {
      JSCValue* v = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  };
  Responder responder(settle);

  Result<Json> message = base::err("not a string");
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = base::parse_json_strict(text);
    g_free(text);
  }
  // A value that is not a string, is not strict JSON, is not an object, or lacks a string "cmd" is
  // rejected as malformed.
  if (!message.ok() || !message->is_object() || !message->contains("cmd") || !(*message)["cmd"].is_string()) {
    responder.reject("malformed page call");
    return;
  }
  const Json& m = message.value();
  Invocation call;
  call.command = m["cmd"].get<std::string>();
  call.args = m.value("args", Json::object());
  // Missing args become an empty object, and so does an explicit null.
  if (call.args.is_null()) call.args = Json::object();
  call.sender.window = w.spec.label;
  // top_frame is set only when the message carries this app's nonce. The origin comes from the
  // view's current URI, not from the message.
  call.sender.top_frame = m.contains("nonce") && m["nonce"] == nonce_;
  const char* uri = webkit_web_view_get_uri(w.view);
  call.sender.origin = page_origin(uri != nullptr ? uri : "");
  handle_invocation(std::move(call), responder);
}

bool GtkApp::decide_policy(Window& w, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // Only navigation and new-window decisions are handled here; returning false leaves every other
  // decision to WebKit.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;  // responses: WebKit's default
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string url = uri != nullptr ? uri : "";

  // Links for a new window (target "_blank", Ctrl or Shift held) go to the system opener.
  const Plugin* opener = plugin("opener");
  // Interception is off unless the opener plugin is present and its interceptPageLinks setting is
  // true.
  bool intercept = opener != nullptr && opener->settings.value("interceptPageLinks", false);
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                    (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  bool external = url.starts_with("http:") || url.starts_with("https:") || url.starts_with("mailto:") ||
                  url.starts_with("tel:");
  // All four conditions are needed. For example, a Ctrl-click on an https link with the setting on
  // goes to the system opener and the navigation is cancelled; the same link without a user
  // gesture falls through to the checks below.
  if (intercept && new_window && external && webkit_navigation_action_is_user_gesture(action)) {
    Status s = open_url(url);
    if (!s.ok()) base::log::warn("shell", "not opened: {}", s.error());
    webkit_policy_decision_ignore(decision);
    return true;
  }
  const WebKitNavigationType how = webkit_navigation_action_get_navigation_type(action);
  const Navigation navigation{url, how == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                                       how == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                                       how == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED};
  // A new-window request not handed to the opener is always dropped. Other navigations go through
  // the window's filter, if it has one, with the second field true for link clicks and form
  // submissions.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      (w.spec.navigation_filter && !w.spec.navigation_filter(navigation))) {
    webkit_policy_decision_ignore(decision);
    return true;
  }
  return false;
}

bool GtkApp::has_window(std::string_view label) const {
  std::lock_guard lock(windows_mu_);
  // A pending main window counts as absent for every caller, create_window included.
  if (pending_main_ && pending_main_->label == label) return false;
  return std::any_of(windows_.begin(), windows_.end(), [&](const auto& w) { return w->spec.label == label; });
}

Status GtkApp::resize_window(std::string_view label, double width, double height) {
  std::lock_guard lock(windows_mu_);
  for (auto& w : windows_) {
    if (w->spec.label != label) continue;
    // GTK takes whole positive pixels; out-of-range logical sizes are clamped.
    auto px = [](double v) {
      // For example 800.4 becomes 800, NaN and -5 become 1, and 1e9 becomes 32767.
      return static_cast<int>(std::clamp(std::isfinite(v) ? std::round(v) : 1.0, 1.0, 32767.0));
    };
    gtk_window_resize(GTK_WINDOW(w->widget), px(width), px(height));
    return {};
  }
  return base::err("no window labelled " + std::string(label));
}

void GtkApp::present_window(std::string_view label) {
  // The label is copied, because the caller's view of it may be gone when the callback runs.
  on_main_loop([this, label = std::string(label)] {
    std::lock_guard lock(windows_mu_);
    for (auto& w : windows_) {
      if (w->spec.label == label) gtk_window_present(GTK_WINDOW(w->widget));
    }
  });
}

void GtkApp::emit(std::string_view event, const Json& payload) {
  // Event name and payload are inserted as JSON text; ?. makes the call do nothing in a page where
  // the bridge never ran, such as a page of another origin.
  std::string script = "window.__vireo_deliver_" + nonce_ + "?.(" + base::to_json_text(Json(event)) + "," +
                       base::to_json_text(payload) + ");";
  on_main_loop([this, script] {
    std::lock_guard lock(windows_mu_);
    for (auto& w : windows_) {
      // Sent to every window without waiting for a result.
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  });
}

void GtkApp::exit(int code) {
  on_main_loop([this, code] {
    // exit_code_ is set on the main thread just before the quit, so run reads it after gtk_main
    // has returned.
    exit_code_ = code;
    gtk_main_quit();
  });
}

Status GtkApp::launch_uri(std::string_view url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) {
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return base::err("cannot open " + std::string(url) + ": " + text);
  }
  return {};
}

Result<std::optional<fs::path>> GtkApp::show_picker(const FileFilter& filter) {
  // Blocks the calling thread until the dialog on the main thread answers, or the destructor does;
  // called on the main thread itself it would never return, since the posted dialog could not run.
  auto answer = std::make_shared<std::promise<Result<std::optional<fs::path>>>>();
  auto done = answer->get_future();
  {
    std::lock_guard lock(pick_mu_);
    if (closing_) return base::err("the application is closing");
    pending_picks_.push_back(answer);
  }
  on_main_loop([this, answer, filter] {
    GtkWindow* parent = nullptr;
    {
      std::lock_guard lock(windows_mu_);
      // The first window, if any, parents the dialog.
      if (!windows_.empty()) parent = GTK_WINDOW(windows_.front()->widget);
    }
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    if (!filter.extensions.empty()) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filter.name.c_str());
      for (const std::string& ext : filter.extensions) gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), f);  // takes `f`
    }
    // Cancelling leaves an empty optional: neither an error nor a path.
    Result<std::optional<fs::path>> result = std::optional<fs::path>{};
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
      char* path = file != nullptr ? g_file_get_path(file) : nullptr;
      if (path != nullptr) {
        result = std::optional<fs::path>(fs::path(path));
      } else {
        result = base::err("the picked item is not a local file");
      }
      g_free(path);
      if (file != nullptr) g_object_unref(file);
    }
    g_object_unref(dialog);
    std::lock_guard lock(pick_mu_);
    auto it = std::find(pending_picks_.begin(), pending_picks_.end(), answer);
    if (it == pending_picks_.end()) return;  // already answered at shutdown
    pending_picks_.erase(it);
    answer->set_value(std::move(result));
  });
  return done.get();
}

}  // namespace

Result<int> run(const Builder& builder, Context ctx, const std::vector<std::string>& args) {
  // Without a display nothing is started.
  if (!gtk_init_check(nullptr, nullptr)) return base::err("cannot open the display");
  bool automation = std::find(args.begin(), args.end(), "--automation") != args.end();
  std::vector<std::string> links;
  // Arguments after the program name that begin with a deep-link scheme and a colon, such as
  // "vireoviewer:…" for the scheme "vireoviewer", are kept as links.
  for (size_t i = 1; i < args.size(); ++i) {
    for (const std::string& scheme : ctx.deep_link_schemes) {
      if (args[i].starts_with(scheme + ":")) links.push_back(args[i]);
    }
  }
  Paths paths = Paths::from_environment(ctx.info.identifier);
  GtkApp app(builder, std::move(ctx), std::move(paths), std::move(links), automation);
  TRY(app.start());
  gtk_main();
  return app.exit_code();
}

}  // namespace shell::gtk
