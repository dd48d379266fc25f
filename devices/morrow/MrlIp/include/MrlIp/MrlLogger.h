#pragma once
// The one text log of MrlIp and of the chain that links it: on only when its file exists.
#include "MrlIp/MrlIp.h"

namespace Mrl {

class MRLIP_API MrlLogger {
public:
    virtual ~MrlLogger();
    static void createLogger(const char* path);
    static void releaseLogger();
    static bool isLogOn();
    static void writeLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

private:
    explicit MrlLogger(const char* path);
    int m_fd = -1;
};

} // namespace Mrl
