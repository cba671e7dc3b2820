#pragma once
// An owning handle on a GObject: it holds one reference and drops it when destroyed, so no path out of
// a function (early return, exception) forgets an unref. Copies take a reference of their own.
// For plain GObjects only: a floating widget belongs to the container it is added to.
#include <utility>

#include <glib-object.h>

namespace orvane::platform {

template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (the result of a `*_new` call, "transfer full").
  static GObjectPtr adopt(T* owned) { return GObjectPtr(owned); }
  // Takes a reference of its own on an object someone else owns.
  static GObjectPtr share(T* borrowed) {
    if (borrowed != nullptr) g_object_ref(borrowed);
    return GObjectPtr(borrowed);
  }

  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() {
    if (object_ != nullptr) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

template <typename T>
GObjectPtr<T> adopt_gobject(T* owned) {
  return GObjectPtr<T>::adopt(owned);
}

}  // namespace orvane::platform
