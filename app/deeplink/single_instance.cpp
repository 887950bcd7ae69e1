/*
 * Keeps one running instance per user and identifier. Each launch tries an exclusive flock on a
 * lock file in a private runtime folder. A launch that cannot get the lock sends its deep-link
 * arguments over a Unix socket to the holder and answers no PrimaryInstance. The holder binds that
 * socket, and its PrimaryInstance runs a listener thread. That thread reads one JSON array of
 * texts per same-user connection, acknowledges with "1", and hands the links to the callback set
 * by serve, keeping them until one is set. The destructor wakes the thread through a pipe, joins
 * it and removes the socket.
 */
#include "app/deeplink/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "base/url.h"
#include "base/file.h"
#include "base/json.h"
#include "base/text.h"

namespace app {
namespace fs = std::filesystem;

using base::err;
using base::Result;
using base::Status;

namespace {

// 1 MiB bound on a hand-over message; listen_loop reads one byte beyond it to tell a longer
// message apart.
constexpr size_t kMaxMessage = 1 << 20;

std::string sys_error(const std::string& what) { return what + ": " + base::os_error_text(errno); }

using base::Fd;

void set_timeouts(int fd, std::chrono::milliseconds limit) {
  // Splits milliseconds into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs.
  timeval tv{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

fs::path socket_path(const fs::path& dir, const std::string& identifier) { return dir / (identifier + ".sock"); }

// Whether `path` fits the path field of a Unix socket address (108 bytes with its NUL).
bool fits_socket_address(const fs::path& path) { return path.native().size() < sizeof(sockaddr_un::sun_path); }

// $XDG_RUNTIME_DIR, unless it is so long that the socket's path would not fit a socket
// address; else /tmp/<identifier>-<uid>, which must be this user's alone. Every launch
// decides alike, so they all meet in the same folder.
Result<fs::path> runtime_dir(const std::string& identifier) {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (xdg != nullptr && xdg[0] == '/' && ::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) &&
      fits_socket_address(socket_path(xdg, identifier))) {
    return fs::path(xdg);
  }
  const fs::path dir = fs::path("/tmp") / (identifier + "-" + std::to_string(::getuid()));
  // EEXIST is accepted so that a folder from an earlier launch is reused. The lstat below then
  // requires a real folder, not a link, owned by this user with no group or other permission bits.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(sys_error("cannot create " + dir.string()));
  if (::lstat(dir.c_str(), &st) != 0) return err(sys_error("cannot examine " + dir.string()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    return err(dir.string() + " is not a folder private to this user");
  }
  return dir;
}

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (!fits_socket_address(path)) return err("socket path too long: " + path.string());
  // Copies the terminating NUL as well; fits_socket_address ensured that size + 1 bytes fit in
  // sun_path.
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  return addr;
}

// Sends the links as a JSON array and waits for the primary's "1". The primary may hold
// the lock a moment before it listens, so a missing socket is retried for a while.
Status send_links(const sockaddr_un& addr, const std::vector<std::string>& links, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.get() < 0) return err(sys_error("cannot make a socket"));
    if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      // Timeouts are set only after connecting, so the same wait that bounds retrying also bounds
      // the send and the acknowledgement.
      set_timeouts(s.get(), wait);
      char ack = 0;
      // shutdown(SHUT_WR) marks the end of the message, which the primary's read_all waits for
      // before it answers.
      if (!base::send_all(s, base::to_json_text(base::Json(links))).ok() || ::shutdown(s.get(), SHUT_WR) != 0 ||
          ::recv(s.get(), &ack, 1, 0) != 1 || ack != '1') {
        return err(std::string("the running instance did not take the links at ") + addr.sun_path);
      }
      return {};
    }
    // ENOENT (no socket yet) and ECONNREFUSED (a socket file with no listener) are retried every
    // 50 ms until the deadline; other errors fail at once.
    if ((errno != ENOENT && errno != ECONNREFUSED) || std::chrono::steady_clock::now() >= deadline) {
      return err(sys_error(std::string("cannot reach the running instance at ") + addr.sun_path));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The links of one hand-over message, or nothing when it is not a JSON array of texts.
std::optional<std::vector<std::string>> parse_links(const std::string& message) {
  // Any element that is not a text rejects the whole message, so it is never acknowledged and the
  // sender reports failure.
  auto json = base::parse_json_strict(message);
  if (!json || !json->is_array()) return std::nullopt;
  std::vector<std::string> links;
  for (const auto& item : *json) {
    if (!item.is_string()) return std::nullopt;
    links.push_back(item.get<std::string>());
  }
  return links;
}

}  // namespace

// The listener starts as soon as thread_ is built, so links can arrive and be kept before serve is
// called.
PrimaryInstance::PrimaryInstance(Fd lock, Fd listen, Fd wake_read, Fd wake_write, fs::path socket)
    : lock_(std::move(lock)),
      listen_(std::move(listen)),
      wake_read_(std::move(wake_read)),
      wake_write_(std::move(wake_write)),
      socket_(std::move(socket)),
      thread_([this] { listen_loop(); }) {}

PrimaryInstance::~PrimaryInstance() {
  (void)!::write(wake_write_.get(), "x", 1);
  thread_.join();
  // The listening socket is closed only after the thread can no longer poll it.
  listen_ = Fd();
  ::unlink(socket_.c_str());  // before the lock goes (with the members), so a new primary's socket is safe
}

void PrimaryInstance::serve(OnLinks on_links) {
  std::lock_guard lock(mu_);
  on_links_ = std::move(on_links);
  // Kept links are delivered in arrival order while mu_ is held, so take cannot deliver a newer
  // batch ahead of them.
  for (auto& links : kept_) on_links_(std::move(links));
  kept_.clear();
}

void PrimaryInstance::stop_serving() {
  std::lock_guard lock(mu_);
  // From here on, take keeps incoming links again instead of calling the cleared callback.
  on_links_ = nullptr;
}

void PrimaryInstance::take(std::vector<std::string> links) {
  std::lock_guard lock(mu_);
  // The callback runs while mu_ is held, so serve and stop_serving wait until it returns.
  if (on_links_) {
    on_links_(std::move(links));
  } else {
    kept_.push_back(std::move(links));
  }
}

void PrimaryInstance::listen_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    // The infinite timeout means only a connection or the destructor's pipe write wakes the loop.
    // EINTR restarts the wait; any other poll error ends the thread.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake pipe is checked first, so shutdown wins over a pending connection.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    Fd peer(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (peer.get() < 0) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    // Connections from another user get no answer; Fd closes peer when the iteration ends.
    if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) continue;
    set_timeouts(peer.get(), std::chrono::seconds(2));
    // Everything until the sender closes its side; a message longer than kMaxMessage is refused.
    auto message = base::read_all(peer, kMaxMessage + 1);
    // A read error or timeout, more than kMaxMessage bytes, or malformed JSON drops the connection
    // without the acknowledgement.
    auto links = message.ok() && message->size() <= kMaxMessage ? parse_links(*message) : std::nullopt;
    if (!links) continue;
    (void)base::send_all(peer, "1");
    ::close(peer.release());  // the sender may exit before the links are handled
    // take runs on this thread, so no further connection is accepted until the callback returns.
    take(std::move(*links));
  }
}

shell::Plugin single_instance_plugin(PrimaryInstance& primary) {
  return {"single-instance", shell::Json::object(),
          [&primary](shell::App& app) {
            // Raises the main window even for an empty list, which a relaunch without link
            // arguments sends.
            primary.serve([&app](std::vector<std::string> links) {
              app.present_window("main");
              if (!links.empty()) app.deliver_deep_links(links);
            });
            return base::Status{};
          },
          [&primary] { primary.stop_serving(); }};
}

std::vector<std::string> deep_link_arguments(const std::vector<std::string>& args, const shell::Context& ctx) {
  std::vector<std::string> links;
  // Starts at 1 to skip argument 0; only arguments whose scheme is one of the context's deep-link
  // schemes are forwarded.
  for (size_t i = 1; i < args.size(); ++i) {
    auto url = base::url::Url::parse(args[i]);
    if (url && std::find(ctx.deep_link_schemes.begin(), ctx.deep_link_schemes.end(), url->scheme()) !=
                   ctx.deep_link_schemes.end()) {
      links.push_back(args[i]);
    }
  }
  return links;
}

Result<std::unique_ptr<PrimaryInstance>> hand_over_links_or_become_primary(const std::vector<std::string>& args,
                                                                           const shell::Context& ctx,
                                                                           std::chrono::milliseconds wait) {
  TRY_ASSIGN(const fs::path dir, runtime_dir(ctx.info.identifier));
  const fs::path socket = socket_path(dir, ctx.info.identifier);
  const fs::path lock = dir / (ctx.info.identifier + ".lock");
  TRY_ASSIGN(const sockaddr_un addr, socket_address(socket));

  Fd lock_fd(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock_fd.get() < 0) return err(sys_error("cannot open " + lock.string()));
  // LOCK_NB turns a held lock into EWOULDBLOCK, meaning another process is the primary; this
  // process keeps the lock for as long as lock_fd stays open.
  if (::flock(lock_fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return err(sys_error("cannot lock " + lock.string()));
    // This launch hands over its links, possibly none, and answers an empty pointer to say it is
    // not the primary.
    TRY(send_links(addr, deep_link_arguments(args, ctx), wait));
    return std::unique_ptr<PrimaryInstance>();
  }

  ::unlink(socket.c_str());  // left by a primary that crashed
  Fd listen_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listen_fd.get() < 0) return err(sys_error("cannot make a socket"));
  // Binding happens only while the lock is held, so two launches never both listen on this path.
  if (::bind(listen_fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd.get(), 16) != 0) {
    return err(sys_error("cannot listen on " + socket.string()));
  }
  int wake[2];
  // The pipe's ends become wake_read_ and wake_write_, used only to stop the listener.
  if (::pipe2(wake, O_CLOEXEC) != 0) return err(sys_error("cannot make a pipe"));
  return std::make_unique<PrimaryInstance>(std::move(lock_fd), std::move(listen_fd), Fd(wake[0]), Fd(wake[1]),
                                           socket);
}

}  // namespace app
