#pragma once
// Removal of the shared-memory segments a test created. The product never removes segments, so
// every test that opens a ring removes its own afterwards to keep /dev/shm from filling up.

#include <string>

namespace pellix::test {

// shm_unlink of "Global\<name>", "<name>" and "Global\<name>Lk"; missing ones are ignored.
void RemoveRingSegments(const std::string& name);

// A unique ring name (UniqueName(prefix)) whose segments are removed when the object goes.
class ScopedRingName {
public:
    explicit ScopedRingName(const std::string& prefix);
    ~ScopedRingName();
    ScopedRingName(const ScopedRingName&) = delete;
    ScopedRingName& operator=(const ScopedRingName&) = delete;

    const std::string& str() const { return m_Name; }
    const char* c_str() const { return m_Name.c_str(); }

private:
    std::string m_Name;
};

} // namespace pellix::test
