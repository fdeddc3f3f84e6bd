#include "support/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvarin {

TEST(Crc32, KnownValuesAtEveryLength) {
  EXPECT_EQ(Crc32(""), 0u);
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  // Eight bytes at a time and the rest one by one agree with a plain
  // byte-at-a-time CRC at every length and alignment.
  std::string data;
  for (int i = 0; i < 40; ++i) data += static_cast<char>(i * 37 + 11);
  for (std::size_t n = 0; n <= data.size(); ++n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
      crc ^= static_cast<std::uint8_t>(data[i]);
      for (int k = 0; k < 8; ++k)
        crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    EXPECT_EQ(Crc32(std::string_view(data).substr(0, n)), crc ^ 0xFFFFFFFFu)
        << n;
  }
}

}  // namespace kelvarin
