#include "base/secret_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace varrow {
namespace {

bool AllZero(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

TEST(SecretBytes, HoldsItsBytesAndWipesThemInPlace) {
  CSecretBytes secret("0123456789012345678901");
  ASSERT_EQ(secret.View(), "0123456789012345678901");
  const std::uint8_t* block = secret.Data();
  secret.Wipe();
  EXPECT_TRUE(secret.Empty());
  EXPECT_TRUE(AllZero(block, 22));  // the block stays ours, so what it held can be looked at
  // A shorter value leaves nothing of a longer one behind it.
  secret.Assign("long secret value");
  secret.Assign("ab");
  EXPECT_EQ(secret.View(), "ab");
  EXPECT_TRUE(AllZero(secret.Data() + 2, 15));
}

TEST(SecretBytes, CopiesAreDeepAndMovesHandTheBlockOver) {
  CSecretBytes first("key");
  CSecretBytes copy = first;
  EXPECT_NE(copy.Data(), first.Data());
  EXPECT_EQ(copy.View(), "key");
  const std::uint8_t* block = first.Data();
  CSecretBytes moved = std::move(first);
  EXPECT_EQ(moved.Data(), block);
  EXPECT_EQ(moved.View(), "key");
  copy = moved;
  moved = CSecretBytes();
  EXPECT_TRUE(moved.Empty());
  EXPECT_EQ(copy.View(), "key");
}

TEST(SecretBytes, ResizeGivesZeroedRoomAndEmptyTakesNoBlock) {
  CSecretBytes secret;
  EXPECT_TRUE(secret.Assign(""));
  EXPECT_EQ(secret.Data(), nullptr);
  ASSERT_TRUE(secret.Resize(5000));
  EXPECT_EQ(secret.Size(), 5000u);
  EXPECT_TRUE(AllZero(secret.Data(), 5000));
}

TEST(WipeText, ZeroesTheWholeStorageAndEmptiesTheText) {
  std::string text(100, 'k');
  text.resize(10);  // what lay beyond the size is wiped too
  const char* storage = text.data();
  WipeText(text);
  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(AllZero(storage, 100));
}

}  // namespace
}  // namespace varrow
