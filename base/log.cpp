/*
 * Keeps one process-wide registry of named spdlog loggers that share a single sink list and level.
 * target looks a logger up or creates it, configure replaces the sinks and level, and each change
 * is pushed to every existing logger under the registry's mutex. Capture joins that list with an
 * in-memory sink for its lifetime, lowering the level to trace while it lives and putting the
 * earlier level back when it goes.
 */
#include "base/log.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <map>

namespace base::log {
namespace {

struct Registry {
  std::mutex mu;
  // Until configure runs, records go to standard error.
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stderr_sink_mt>()};
  Level level = Level::info;
  // std::less<> lets find take a string_view without building a std::string first.
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;

  void apply(spdlog::logger& l) {
    // Copies the list of shared sink pointers, so a logger sees later changes only when apply runs
    // on it again.
    l.sinks() = sinks;
    l.set_level(level);
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

void add_sink(const spdlog::sink_ptr& sink, Level level, Level& previous) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  previous = r.level;
  r.sinks.push_back(sink);
  // spdlog's levels rise from trace, so the smaller value is the more verbose one; a trace capture
  // lets every record through to every sink.
  r.level = std::min(level, r.level);
  for (auto& [name, l] : r.loggers) r.apply(*l);
}

void remove_sink(const spdlog::sink_ptr& sink, Level previous) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  std::erase(r.sinks, sink);
  r.level = previous;
  for (auto& [name, l] : r.loggers) r.apply(*l);
}

}  // namespace

std::shared_ptr<spdlog::logger> target(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  auto it = r.loggers.find(name);
  if (it != r.loggers.end()) return it->second;
  auto l = std::make_shared<spdlog::logger>(std::string(name));
  r.apply(*l);
  r.loggers.emplace(std::string(name), l);
  return l;
}

void configure(std::vector<spdlog::sink_ptr> sinks, Level level) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.sinks = std::move(sinks);
  r.level = level;
  for (auto& [name, l] : r.loggers) r.apply(*l);
}

class Capture::Sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<Record> copy() {
    // base_sink holds mutex_ while it calls sink_it_, so taking the same lock here keeps a copy
    // from meeting a push.
    std::lock_guard lock(mutex_);
    return records_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // The message only views its logger name and payload, so both are copied into owned strings.
    records_.push_back({msg.level, std::string(msg.logger_name.data(), msg.logger_name.size()),
                        std::string(msg.payload.data(), msg.payload.size())});
  }
  // Records are stored at once, so nothing waits to be flushed.
  void flush_() override {}

 private:
  std::vector<Record> records_;
};

Capture::Capture() : sink_(std::make_shared<Sink>()) { add_sink(sink_, Level::trace, previous_level_); }

Capture::~Capture() { remove_sink(sink_, previous_level_); }

std::vector<Record> Capture::records() const { return sink_->copy(); }

// Scans a copy of the records; an empty needle matches any record of that level and target.
bool Capture::contains(Level level, std::string_view tgt, std::string_view needle) const {
  for (const Record& r : records()) {
    if (r.level == level && r.target == tgt && r.message.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace base::log
