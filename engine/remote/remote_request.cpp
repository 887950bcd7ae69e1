#include "engine/remote/remote_request.h"

#include <json/json.h>

#include <memory>

#include "engine/archive/str_exception.h"

namespace vro {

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
  request.body = root.get("body", "").asString();
  const Json::Value headers = root.get("headers", Json::Value());
  // getMemberNames() is sorted, and throws for a value that is not an object.
  for (const std::string& name : headers.getMemberNames()) {
    request.header_lines.push_back(name + ": " + headers[name].asString());
  }
  return request;
}

}  // namespace vro
