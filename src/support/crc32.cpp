#include "support/crc32.h"

#include <array>

namespace kelvarin {

namespace {

// Eight tables for eight bytes at a time ("slicing by 8"): table 0 is the
// classic byte table, table k advances a byte's CRC by k more zero bytes.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][i] = c;
  }
  for (std::uint32_t i = 0; i < 256; ++i) {
    for (int t = 1; t < 8; ++t) {
      std::uint32_t prev = tables[t - 1][i];
      tables[t][i] = tables[0][prev & 0xFF] ^ (prev >> 8);
    }
  }
  return tables;
}

constexpr Tables kTables = MakeTables();

std::uint32_t Byte(std::string_view data, std::size_t i) {
  return static_cast<std::uint8_t>(data[i]);
}

}  // namespace

std::uint32_t Crc32(std::string_view data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  std::size_t i = 0;
  for (; i + 8 <= data.size(); i += 8) {
    std::uint32_t low =
        crc ^ (Byte(data, i) | Byte(data, i + 1) << 8 |
               Byte(data, i + 2) << 16 | Byte(data, i + 3) << 24);
    crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^
          kTables[5][(low >> 16) & 0xFF] ^ kTables[4][low >> 24] ^
          kTables[3][Byte(data, i + 4)] ^ kTables[2][Byte(data, i + 5)] ^
          kTables[1][Byte(data, i + 6)] ^ kTables[0][Byte(data, i + 7)];
  }
  for (; i < data.size(); ++i) {
    crc = kTables[0][(crc ^ Byte(data, i)) & 0xFF] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace kelvarin
