#include "platform/gobject_ptr.h"

#include <utility>

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

// The object is finalized exactly when the last owner lets go, however the owners were made.
TEST(GObjectPtr, TheLastOwnerFinalizesTheObject) {
  GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  gpointer watch = object;
  g_object_add_weak_pointer(object, &watch);
  {
    auto owner = adopt_gobject(object);
    {
      GObjectPtr<GObject> copy = owner;
      GObjectPtr<GObject> moved = std::move(copy);
      EXPECT_FALSE(copy);
      auto shared = GObjectPtr<GObject>::share(object);
      EXPECT_EQ(object->ref_count, 3u);
    }
    EXPECT_EQ(object->ref_count, 1u);
    owner = GObjectPtr<GObject>();
    EXPECT_EQ(watch, nullptr);
  }
  EXPECT_EQ(watch, nullptr);
}

}  // namespace
}  // namespace orvane::platform
