#include "TemplateCore.h"

#include "BrmLog.h"

#include <algorithm>
#include <cstring>

namespace brm::tpl {

int NotAvailable(const char* name) {
    DoLog.Logf(CLog::kLevelInterface, "ERROR: %s not available yet\n", name);
    return 0;
}

} // namespace brm::tpl

namespace brm::tpl {

void LogOtherReply(int asked, const uint8_t* vec) {
    const int id = vec[0] << 8 | vec[1];
    if (id != asked)
        DoLog.Logf(CLog::kLevelInterface, "Warning: descriptor 0x%X asked, 0x%X received\n", unsigned(asked),
                   unsigned(id));
}

} // namespace brm::tpl

namespace brm::tpl {

bool FlattenEnergySave(const _INTEL_HEX_RECORD* records, unsigned count, uint8_t* image, unsigned* length) {
    *length = 0;
    for (unsigned i = 0; records != nullptr && i < count && records[i].Type == 0; ++i) {
        const unsigned n = records[i].Length;
        const unsigned address = records[i].Address;
        if (n > sizeof records[i].Data || address + n > kEnergySaveImage) {
            DoLog.Logf(CLog::kLevelInterface, "ERROR: energy-save record out of range\n");
            return false;
        }
        std::memcpy(image + address, records[i].Data, n);
        *length = std::max(*length, address + n);
    }
    return true;
}

} // namespace brm::tpl
