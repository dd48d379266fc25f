#include "Logging/LogCipherKeys.h"

#include <cstdlib>
#include <cstring>

namespace QDR::Logging::LogCipherKeys {

namespace {

constexpr size_t TableLength = 8;

// Built-in tables; the key itself is stored nowhere.
constexpr char RingTable1[] = "q7Lr#eZ2";
constexpr char RingTable2[] = "Wm9$Kx4p";
constexpr char UtilityTable1[] = "u8Vn!tC5";
constexpr char UtilityTable2[] = "Gz3%Ry6h";

Key FromSetting(const char* variable, std::string_view first, std::string_view second) {
    // The one place the key settings are read.
    const char* value = std::getenv(variable);
    if (value != nullptr && std::strlen(value) == 2 * TableLength) {
        std::string_view tables(value, 2 * TableLength);
        return BuildKey(tables.substr(0, TableLength), tables.substr(TableLength));
    }
    return BuildKey(first, second);
}

} // namespace

Key BuildKey(std::string_view first, std::string_view second) {
    Key key{};
    for (size_t i = 0; i < key.size(); ++i) {
        uint8_t a = i < first.size() ? uint8_t(first[i]) : 0;
        uint8_t b = i < second.size() ? uint8_t(second[i]) : 0;
        key[i] = (a & b) == 0 ? 1 : uint8_t(a & b);
    }
    return key;
}

Key RingKey() { return FromSetting(RingKeyTablesVariable, RingTable1, RingTable2); }

Key UtilityKey() { return FromSetting(UtilityKeyTablesVariable, UtilityTable1, UtilityTable2); }

} // namespace QDR::Logging::LogCipherKeys
