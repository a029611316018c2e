// Where the firmware preset puts the target images, and a check that names the missing file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace corvane::sim::testing {

inline std::string target_image(const std::string& name) {
  return std::string(CORVANE_TARGET_IMAGES_DIR) + "/" + name + ".elf";
}

// Fails the test, naming the build step that makes the image, when it is missing.
#define ASSERT_TARGET_IMAGE_EXISTS(path)     \
  ASSERT_TRUE(std::filesystem::exists(path)) \
      << (path) << " is missing: build the firmware preset first (cmake --build --preset firmware)"

}  // namespace corvane::sim::testing
