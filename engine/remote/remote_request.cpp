#include "engine/remote/remote_request.h"

#include <json/json.h>

#include <memory>

#include "engine/remote/str_exception.h"

namespace vro {
namespace {

// A line break would end the request or header line early and start one of the request
// author's making; a NUL would cut the line short.
bool FitsOnOneLine(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

}  // namespace

RemoteRequest ParseRemoteRequest(const std::string& text) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
    throw StrException("invalid json format input parameter");
  }

  RemoteRequest request;
  request.url = root.get("url", "").asString();
  if (request.url.empty()) throw StrException("invalid empty url input parameter");
  request.method = root.get("method", "GET").asString();
  if (!FitsOnOneLine(request.method)) throw StrException("invalid method input parameter");
  request.body = root.get("body", "").asString();
  const Json::Value headers = root.get("headers", Json::Value());
  // getMemberNames() is sorted, and throws for a value that is not an object.
  for (const std::string& name : headers.getMemberNames()) {
    std::string line = name + ": " + headers[name].asString();
    if (!FitsOnOneLine(line)) throw StrException("invalid headers input parameter");
    request.header_lines.push_back(std::move(line));
  }
  return request;
}

}  // namespace vro
