// Whether a platform as a backend's factory makes it holds every service: where its
// system lacks one it holds that service's null object, never a null pointer.
#pragma once

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace velora::platform::testing {

inline void ExpectEveryService(const Platform& p) {
  EXPECT_NE(p.system, nullptr) << "system";
  EXPECT_NE(p.user_store, nullptr) << "user_store";
  EXPECT_NE(p.pictures, nullptr) << "pictures";
  EXPECT_NE(p.text, nullptr) << "text";
  EXPECT_NE(p.event_loop, nullptr) << "event_loop";
  EXPECT_NE(p.windows, nullptr) << "windows";
  EXPECT_NE(p.passwords, nullptr) << "passwords";
  EXPECT_NE(p.libraries, nullptr) << "libraries";
  EXPECT_NE(p.audio, nullptr) << "audio";
  EXPECT_NE(p.dialog, nullptr) << "dialog";
  EXPECT_NE(p.network, nullptr) << "network";
  EXPECT_NE(p.html, nullptr) << "html";
}

}  // namespace velora::platform::testing
