#pragma once
// One lock for every entry of the MICR recognition: its state is process-wide, and a call from one
// thread must not see another thread's item half decoded. Recursive, so an entry may call another.
#include <mutex>

namespace brm::micr {

std::recursive_mutex& MicrLock();

using MicrGuard = std::lock_guard<std::recursive_mutex>;

} // namespace brm::micr
