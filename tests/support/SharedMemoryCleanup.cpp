#include "SharedMemoryCleanup.h"

#include "TempHome.h"

#include <sys/mman.h>

namespace pellix::test {

void RemoveRingSegments(const std::string& name) {
    if (name.empty())
        return;
    const std::string global = "Global\\" + name;
    shm_unlink(global.c_str());
    shm_unlink(name.c_str());
    shm_unlink((global + "Lk").c_str());
}

ScopedRingName::ScopedRingName(const std::string& prefix) : m_Name(UniqueName(prefix)) {}

ScopedRingName::~ScopedRingName() { RemoveRingSegments(m_Name); }

} // namespace pellix::test
