// Hands arbitrary 712-byte records to a device object's SetDeviceParameters; bytes past the record
// become the configuration file, whose override rows change the record before it is checked. A
// refused record must leave the kept one as it was; a kept one is normalised.

#include "SorterDevice.h"
#include "StatusData.h"
#include "SxConfigurationData.h"
#include "cmn.h"

#include "FuzzFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace SXEngine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string& conf = [] () -> const std::string& {
        cmnDisableLog();
        const std::string& path = FuzzFilePath("sx-params-conf");
        setenv("PELLIX_SCRYONAPI_CONF", path.c_str(), 1);
        return path;
    }();
    static StatusData status;
    static SorterDevice* device = [] {
        auto* config = new SxConfigurationData();
        config->loadConfiguration();
        return new SorterDevice(config, &status, "FUZZ000001", 1, nullptr, nullptr);
    }();

    _DeviceParameters record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, data, size < sizeof record ? size : sizeof record);
    if (FILE* file = std::fopen(conf.c_str(), "wb")) {
        if (size > sizeof record)
            std::fwrite(data + sizeof record, 1, size - sizeof record, file);
        std::fclose(file);
    }

    _DeviceParameters before;
    device->getDeviceParameters(&before);
    const bool applied = device->setDeviceParameters(record);
    _DeviceParameters after;
    device->getDeviceParameters(&after);
    const unsigned int error = device->getLastError();
    if (!applied && (error == 323 || error == 328) && std::memcmp(&before, &after, sizeof before) != 0)
        std::abort(); // a refused record changed the one in force
    if (applied || error == 288) {
        for (const _ImageProperties* img : {&after.ImagePropertiesFront1, &after.ImagePropertiesFront2,
                                            &after.ImagePropertiesRear1, &after.ImagePropertiesRear2}) {
            const unsigned int code = img->Format & 0xFFFF;
            if (img->Format == 0 && img->Resolution != 100)
                std::abort();
            if ((code == 3 || code == 4 || code == 5 || code == 10) && img->Paging != 0)
                std::abort();
        }
    }
    return 0;
}
