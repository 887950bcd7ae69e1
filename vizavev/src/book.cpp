/*
 * Gives a Book's path from the path field each source variant holds.
 */
#include "vizavev/book.h"

namespace vizavev {

const std::string& book_path(const Book& book) {
  return std::visit([](const auto& s) -> const std::string& { return s.path; }, book.source);
}

}  // namespace vizavev
