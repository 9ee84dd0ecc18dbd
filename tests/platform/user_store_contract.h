// The contract of the user store, written once and run by each backend's test program
// against its own store: INSTANTIATE_TEST_SUITE_P(Backend, UserStoreContractTest,
// ::testing::Values(UserStoreFactory{...})).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/user_store.h"

namespace velora::platform {

// A store to test, with what the contract cannot do through the interface.
struct UserStoreUnderTest {
  std::unique_ptr<UserStore> store;
  // The key below which the test writes (without a leading "\"), its own for the run.
  std::string root;
  // Stores a value of a type the program does not read (a binary value) in a key.
  std::function<void(std::string_view key_path, std::string_view name)> put_other;
  // Removes what the test wrote; may be empty.
  std::function<void()> clean;
};

struct UserStoreFactory {
  const char* name;
  std::function<UserStoreUnderTest()> make;
};

class UserStoreContractTest : public ::testing::TestWithParam<UserStoreFactory> {
 protected:
  void SetUp() override {
    under_ = GetParam().make();
    ASSERT_NE(under_.store, nullptr);
  }
  void TearDown() override {
    under_.store.reset();
    if (under_.clean) under_.clean();
  }

  UserStore& store() { return *under_.store; }
  // A key path below the test's root.
  std::string Key(std::string_view below) const { return under_.root + "\\" + std::string(below); }
  std::unique_ptr<UserStoreKey> Open(std::string_view below, bool create) {
    return store().OpenKey(Key(below), create);
  }

  UserStoreUnderTest under_;
};

// The test name of a factory.
inline std::string StoreName(const ::testing::TestParamInfo<UserStoreFactory>& info) {
  return info.param.name;
}

}  // namespace velora::platform
