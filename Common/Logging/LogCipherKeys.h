#pragma once
// The keys of the enciphered rings. Each key is built from two eight-character tables: byte i is
// the AND of byte i of both tables, or 1 where that is 0. The tables are settings: the environment
// variables below, when they hold exactly 16 characters (the first table, then the second), replace
// the built-in ones. Writers and readers of a ring must use the same tables. Keys are never logged.

#include <array>
#include <cstdint>
#include <string_view>

namespace QDR::Logging::LogCipherKeys {

using Key = std::array<uint8_t, 8>;

inline constexpr const char* RingKeyTablesVariable = "PELLIX_LOG_KEY_TABLES";
inline constexpr const char* UtilityKeyTablesVariable = "PELLIX_UTILITY_LOG_KEY_TABLES";

Key BuildKey(std::string_view first, std::string_view second);
// Default key of every enciphered ring.
Key RingKey();
// Key of the utility log.
Key UtilityKey();

} // namespace QDR::Logging::LogCipherKeys
