// CRC-32 (the polynomial of zip and Ethernet) of a byte string.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvarin {

std::uint32_t Crc32(std::string_view data);

}  // namespace kelvarin
