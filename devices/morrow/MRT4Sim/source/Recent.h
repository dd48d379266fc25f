#pragma once
// The values made lately, by key: the last `capacity` are kept, the oldest dropped first. A value is
// made outside the lock, so two threads may make the same one; either is kept.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace mrt4sim {

template <typename Key, typename Value>
class Recent {
public:
    explicit Recent(size_t capacity) : m_Capacity(capacity) {}

    template <typename Make>
    std::shared_ptr<const Value> Get(const Key& key, Make make) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            for (const auto& [k, value] : m_Values)
                if (k == key)
                    return value;
        }
        auto value = std::make_shared<const Value>(make());
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Values.emplace_back(key, value);
        if (m_Values.size() > m_Capacity)
            m_Values.pop_front();
        return value;
    }

private:
    const size_t m_Capacity;
    std::mutex m_Mutex;
    std::deque<std::pair<Key, std::shared_ptr<const Value>>> m_Values;
};

} // namespace mrt4sim
