/*
 * Checks that SecretString zeroes the bytes it gives up. A move clears the source's storage. An
 * assignment wipes whatever the old, longer text held past the new one.
 */
#include "base/secret_string.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// True when the first `count` bytes at `bytes` all equal the NUL character.
bool all_zero(const char* bytes, size_t count) { return std::string_view(bytes, count) == std::string(count, '\0'); }

// Short texts live inside the object itself, so what a move leaves behind stays readable here.
TEST(SecretString, AMoveLeavesNoCopyBehind) {
  SecretString source("sk-short");
  const char* left_behind = source.reveal().data();
  SecretString target(std::move(source));
  EXPECT_EQ(target, "sk-short");
  EXPECT_TRUE(source.empty());
  EXPECT_TRUE(all_zero(left_behind, 8));

  SecretString assigned("sk-other");
  const char* moved_from = target.reveal().data();
  assigned = std::move(target);
  EXPECT_EQ(assigned, "sk-short");
  EXPECT_TRUE(target.empty());
  EXPECT_TRUE(all_zero(moved_from, 8));
}

TEST(SecretString, AssigningOverASecretWipesTheRestOfItsBuffer) {
  SecretString secret("sk-0123456789");  // fits in the object
  const char* bytes = secret.reveal().data();
  secret = SecretString("x");
  EXPECT_EQ(secret, "x");
  // "sk-0123456789" is 13 bytes and "x" keeps one, so old bytes 1 through 12 must now read as
  // zero.
  EXPECT_TRUE(all_zero(bytes + 1, 12));

  SecretString copy_target("sk-0123456789");
  const char* copy_bytes = copy_target.reveal().data();
  const SecretString shorter("ab");
  copy_target = shorter;
  EXPECT_EQ(copy_target, shorter);
  // A 2-byte copy leaves 11 of the 13 old bytes to wipe.
  EXPECT_TRUE(all_zero(copy_bytes + 2, 11));
}

}  // namespace
}  // namespace orvane
