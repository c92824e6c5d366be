#pragma once

#include <cstdint>
#include <vector>

namespace dz::crypto {

using Bytes = std::vector<std::uint8_t>;

}  // namespace dz::crypto
