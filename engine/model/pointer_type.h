// Base classes of the engine's shared model objects (containers, packages, manifest
// items, properties, filter chains): shared ownership downward, weak references upward.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace vro {

// A model object that hands shared pointers to itself to the objects it creates, so it
// must itself be made with std::make_shared; on an object not so owned, Self() throws
// std::bad_weak_ptr.
template <typename T>
class PointerType : public std::enable_shared_from_this<T> {
 public:
  virtual ~PointerType() = default;

  std::shared_ptr<T> Self() { return this->shared_from_this(); }
  std::shared_ptr<const T> Self() const { return this->shared_from_this(); }
};

// A weak reference to the object that created this one; empty once the owner is gone.
template <typename T>
class OwnedBy {
 public:
  explicit OwnedBy(std::weak_ptr<T> owner = {}) : owner_(std::move(owner)) {}
  virtual ~OwnedBy() = default;

  std::shared_ptr<T> Owner() const { return owner_.lock(); }

 protected:
  void SetOwner(std::weak_ptr<T> owner) { owner_ = std::move(owner); }

 private:
  std::weak_ptr<T> owner_;
};

// The XML id of the element an object was read from (a manifest item's "id").
class XMLIdentifiable {
 public:
  virtual ~XMLIdentifiable() = default;

  const std::string& XMLID() const { return xml_id_; }
  void SetXMLID(std::string id) { xml_id_ = std::move(id); }

 private:
  std::string xml_id_;
};

}  // namespace vro
