#pragma once
// Live objects of one handle family: a handle from a caller's record is used only while the
// library knows it as its own.
#include <mutex>
#include <unordered_set>

namespace Mrl::detail {

class HandleRegistry {
public:
    // False when memory runs out.
    bool add(const void* p) noexcept {
        try {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_live.insert(p);
            return true;
        } catch (...) {
            return false;
        }
    }
    bool contains(const void* p) const noexcept {
        if (p == nullptr)
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_live.count(p) != 0;
    }
    // True when p was live (and is no longer).
    bool remove(const void* p) noexcept {
        if (p == nullptr)
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_live.erase(p) != 0;
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_set<const void*> m_live;
};

} // namespace Mrl::detail
