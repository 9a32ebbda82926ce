#include "core/picture/internal/exif.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tovik::picture_internal {
namespace {

std::span<const uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(ExifOrientation, Table) {
  static const struct {
    const char* name;
    std::string exif;
    uint8_t expected;
  } rows[] = {
      {"little-endian", std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 22),
       6},
      {"big-endian", std::string("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x08\0\0", 22), 8},
      {"with marker",
       std::string("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x03\0\0\0", 28), 3},
      {"other tag only", std::string("II*\0\x08\0\0\0\x01\0\x13\x01\x03\0\x01\0\0\0\x06\0\0\0", 22),
       1},
      {"out of range", std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x09\0\0\0", 22),
       1},
      {"wrong type", std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x04\0\x01\0\0\0\x06\0\0\0", 22), 1},
      {"entry cut off", std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0", 14), 1},
      {"IFD beyond the end", std::string("II*\0\xff\0\0\0", 8), 1},
      {"not TIFF", "hello world", 1},
      {"empty", "", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(exif_orientation(bytes(row.exif)), row.expected);
  }
}

}  // namespace
}  // namespace tovik::picture_internal
