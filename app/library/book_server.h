// The "epub" scheme: serves the open book (manifest, positions list, every resource with
// byte ranges) and the library's cover sidecars to the page, under the per-run token.
#pragma once

#include <string>
#include <string_view>

#include "vizavev/book.h"
#include "shell/scheme.h"
#include "shell/shell.h"

namespace app {

// The scheme handler. Checks the Origin and the token, answers CORS preflights, the cover
// route "~cover/<file>" (no book needed), "manifest.json" (with "x-book-key"),
// "positions.json" and every other path as a resource of the open book, under the policy
// "sandbox", so that a book's document shown on its own runs no script. A failed read
// answers 404 with the reader's text and, when the user has a sentence for it, sends the
// "open-error" event. A resource too large to hold answers 500 with an empty body. Answers
// from the book that was open when the request came, holding a share of it rather than the
// slot's lock, so opening another book meanwhile never waits for a long read.
shell::SchemeResponse serve_book_request(shell::App& app, const shell::SchemeRequest& request);

// The page's own origins (both asset forms and the epub ones) and local development
// servers on any port.
bool is_origin_allowed(std::string_view origin);

// 16 hex characters naming this version of the book file: from its path, size and
// modification time, so a replaced or touched file gets a new key.
std::string book_key(const vizavev::Book& book);

}  // namespace app
