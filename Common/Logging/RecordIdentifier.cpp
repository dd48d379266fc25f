#include "Logging/RecordIdentifier.h"

#include "Logging/SharedMemoryLogger.h"

#include <string>

namespace QDR::Logging::RecordIdentifier {

namespace {
const char* const CounterName = "QdrLogEntryId";
}

RecordIdentifier::RecordIdentifier() {
    std::string global = std::string(GlobalPrefix) + CounterName;
    m_Segment.Open(global.c_str(), 4);
    if (m_Segment.GetAddress() == nullptr || m_Segment.GetSize() == 0)
        m_Segment.Open(CounterName, 4);
}

uint32_t RecordIdentifier::GetNumberAndIncrement() {
    if (m_Segment.GetAddress() && m_Segment.GetSize() >= 4)
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(m_Segment.GetAddress())).fetch_add(1);
    return m_PrivateCounter.fetch_add(1);
}

bool RecordIdentifier::IsGlobal() const { return m_Segment.GetName() == std::string(GlobalPrefix) + CounterName; }

} // namespace QDR::Logging::RecordIdentifier
