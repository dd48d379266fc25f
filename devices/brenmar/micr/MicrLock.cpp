#include "MicrLock.h"

namespace brm::micr {

std::recursive_mutex& MicrLock() {
    static std::recursive_mutex lock;
    return lock;
}

} // namespace brm::micr
