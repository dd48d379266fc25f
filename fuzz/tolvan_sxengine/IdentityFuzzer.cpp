// Feeds arbitrary bytes as the scanner's E2PROM identity, then builds the equipment, the feature
// bytes and every feature value from the record.

#include "EventLog.h"
#include "Identity.h"
#include "SxConfigurationData.h"
#include "cmn.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace SXEngine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static EventLog* log = [] {
        cmnDisableLog();
        return new EventLog(0);
    }();
    // Exactly the map: nothing past it is read.
    std::vector<unsigned char> map(kIdentityMapSize, 0xFF);
    std::memcpy(map.data(), data, size < map.size() ? size : map.size());
    _eepromid id;
    DecodeE2PromIdentity(map.data(), &id, log);
    if (id.szSerialNumber[10] != '\0' || (id.bPockets && !id.bReversibility) || id.byVbMajor == 0xFF)
        std::abort();
    EquipmentDescription equipment;
    DescribeEquipment(id, size > kIdentityMapSize ? data[kIdentityMapSize] : 0, &equipment);
    if (equipment.byPrinterType > 2 || equipment.byPockets < 1 || equipment.byPockets > 2)
        std::abort();
    SxConfigurationData config;
    FeatureContext context;
    context.identity = &id;
    context.equipment = &equipment;
    context.config = &config;
    context.plus = size & 1;
    unsigned char bytes[11];
    if (BuildDeviceFeatures(context, bytes, log) != (context.plus ? 11u : 5u))
        std::abort();
    unsigned char value[16];
    for (unsigned int feature = 0; feature < 52; ++feature)
        FeatureValue(context, feature, value, sizeof value);
    return 0;
}
