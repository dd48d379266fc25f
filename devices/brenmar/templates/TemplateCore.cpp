#include "TemplateCore.h"

#include "BrmLog.h"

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
