#include "Util.h"

#include <cstring>

void util::getTempPath(char* dst, std::size_t len) {
    if (dst != nullptr)
        std::strncpy(dst, "/tmp", len);
}
