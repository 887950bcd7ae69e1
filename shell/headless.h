// The shell in-process, without a display: commands are invoked as function calls, scheme
// requests are function calls, events are recorded, pickers and deep links are scripted,
// and every folder lies under a test folder. Tests of commands and schemes run on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace shell {

// The sender of a call from the application's own page: window "main", top frame.
Sender main_page_sender();

class Headless final : public App {
 public:
  // Starts the application: plugins in order, then the setup hook. Folders lie under
  // `root`; `deep_links` play the links given on the command line.
  static Result<std::unique_ptr<Headless>> start(const Builder& builder, Context ctx,
                                                 const std::filesystem::path& root,
                                                 std::vector<std::string> deep_links = {});
  ~Headless() override;

  // Calls a command as the page would and waits for its answer (at most 30 s; a call
  // never answered gives the error "no answer").
  Result<Json> invoke(std::string command, Json args = Json::object(), Sender sender = main_page_sender());
  // The same, giving the answer as the JSON text the page receives.
  Result<std::string> invoke_text(std::string command, Json args = Json::object(),
                                  Sender sender = main_page_sender());

  // A request to a custom scheme; the scheme is taken from the URI.
  SchemeResponse request(SchemeRequest request);
  SchemeResponse get(std::string uri);

  struct Event {
    std::string name;
    Json payload;
  };
  std::vector<Event> events() const;
  // Waits until an event of that name was recorded; false on timeout.
  bool wait_for_event(std::string_view name, std::chrono::milliseconds timeout);

  // Pickers: each call takes the next scripted answer (a path, nothing for "cancel", or an
  // error text); with none left the picker answers cancel. The filters asked for are kept.
  void script_pick(Result<std::optional<std::filesystem::path>> answer);
  std::vector<FileFilter> picker_requests() const;

  // Puts a navigation to `url` (`followed`: by a link or a form) to the navigation filter of a
  // window; false also when there is no window.
  bool navigate(std::string_view label, std::string_view url, bool followed = false) const;
  // The window's size after the last resize, if it was resized.
  std::optional<std::pair<double, double>> window_size(std::string_view label) const;

  std::vector<std::string> opened_urls() const;
  // The labels of the windows brought forward, in order.
  std::vector<std::string> presented() const;
  std::optional<int> exit_code() const;

  // App
  Status create_window(const WindowSpec& spec) override;
  bool has_window(std::string_view label) const override;
  Status resize_window(std::string_view label, double width, double height) override;
  void present_window(std::string_view label) override;
  void emit(std::string_view event, const Json& payload) override;
  void exit(int code) override;

 private:
  Headless(const Builder& builder, Context ctx, Paths paths, std::vector<std::string> links);
  void on_event_thread(std::function<void()> fn) override { fn(); }
  Status launch_uri(std::string_view url) override;
  Result<std::optional<std::filesystem::path>> show_picker(const FileFilter& filter) override;

  struct Window {
    WindowSpec spec;
    std::optional<std::pair<double, double>> size;
  };
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::string, Window, std::less<>> windows_;
  std::vector<Event> events_;
  std::deque<Result<std::optional<std::filesystem::path>>> picks_;
  std::vector<FileFilter> pick_requests_;
  std::vector<std::string> opened_;
  std::vector<std::string> presented_;
  std::optional<int> exit_code_;
};

}  // namespace shell
