#include "HostTestSupport.h"

#include "SharedMemoryCleanup.h"

#include <numeric>

namespace pellix::test {

namespace {

constexpr uint32_t RingRecords = 2000;
constexpr uint32_t RingRecordLength = 512;

std::string Join(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

std::string B(bool value) { return value ? "true" : "false"; }
std::string N(long long value) { return std::to_string(value); }

} // namespace

RingLog::RingLog()
    : m_Name(UniqueName("PxPluginHost")),
      m_Shared(std::make_unique<QDR::Logging::CoreSharedLogger>(m_Name.c_str(), RingRecords, RingRecordLength)),
      m_Logger(m_Shared.get()) {}

RingLog::~RingLog() {
    m_Shared.reset();
    RemoveRingSegments(m_Name);
}

std::vector<std::string> RingLog::Texts() const {
    std::vector<std::string> texts;
    QDR::Logging::MemoryLogger& ring = m_Shared->m_MemoryLogger;
    // Writers on other threads wait while the ring is read.
    QDR::Logging::ReadLock guard = ring.GetAReadLock();
    for (uint32_t i = 0; i < ring.GetRecordCount(); ++i) {
        if (ring.EntryHasData(i))
            texts.push_back(ring.GetEntryDataByIndexFromOldest(i).text);
    }
    return texts;
}

size_t RingLog::Count(const std::string& text) const {
    size_t count = 0;
    for (const std::string& record : Texts())
        count += record == text ? 1 : 0;
    return count;
}

long RingLog::Find(const std::string& text, size_t from) const {
    std::vector<std::string> texts = Texts();
    for (size_t i = from; i < texts.size(); ++i) {
        if (texts[i] == text)
            return static_cast<long>(i);
    }
    return -1;
}

std::string RingLog::Dump() const {
    std::string text;
    for (const std::string& record : Texts())
        text += record + "\n";
    return text;
}

void RingLog::Clear() { m_Shared->m_MemoryLogger.ClearLogging(); }

std::vector<std::string> RecordingTarget::Calls() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Calls;
}

void RecordingTarget::ClearCalls() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Calls.clear();
}

bool RecordingTarget::WaitForCall(const std::string& prefix, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Arrived.wait_for(lock, limit, [&] {
        for (const std::string& call : m_Calls) {
            if (call.rfind(prefix, 0) == 0)
                return true;
        }
        return false;
    });
}

void RecordingTarget::SetAnswer(const std::string& operation, bool answer) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Answers[operation] = answer;
}

void RecordingTarget::Add(std::string call) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Calls.push_back(std::move(call));
    m_Arrived.notify_all();
}

bool RecordingTarget::Answer(const std::string& operation) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto found = m_Answers.find(operation);
    return found == m_Answers.end() || found->second;
}

void RecordingTarget::PluginInitializationComplete(bool hadErrors) {
    Add("PluginInitializationComplete(" + B(hadErrors) + ")");
}
void RecordingTarget::RequestPluginDisconnect() { Add("RequestPluginDisconnect()"); }
void RecordingTarget::SendPassThroughMessage(std::string deviceId, std::string xml) {
    Add("SendPassThroughMessage(" + Join({deviceId, xml}) + ")");
}
PellixDeviceStates RecordingTarget::GetPellixDeviceState(std::string deviceId) {
    Add("GetPellixDeviceState(" + deviceId + ")");
    return deviceState;
}
void RecordingTarget::InitializingDevices() { Add("InitializingDevices()"); }
void RecordingTarget::DevicesInitialized() { Add("DevicesInitialized()"); }
void RecordingTarget::DeviceConnected(std::string deviceId) { Add("DeviceConnected(" + deviceId + ")"); }
void RecordingTarget::DeviceDisconnected(std::string deviceId) { Add("DeviceDisconnected(" + deviceId + ")"); }
bool RecordingTarget::ReadyToChangeOptions(std::string deviceId) {
    Add("ReadyToChangeOptions(" + deviceId + ")");
    return Answer("ReadyToChangeOptions");
}
bool RecordingTarget::OptionsEnabled(std::string deviceId) {
    Add("OptionsEnabled(" + deviceId + ")");
    return Answer("OptionsEnabled");
}
void RecordingTarget::DeviceIsIdle(std::string deviceId) { Add("DeviceIsIdle(" + deviceId + ")"); }
void RecordingTarget::ButtonPushed(std::string deviceId, PellixButtonTypes button) {
    Add("ButtonPushed(" + Join({deviceId, N(button)}) + ")");
}
void RecordingTarget::StartedExceptionHandling(std::string deviceId, std::string exceptionXml) {
    Add("StartedExceptionHandling(" + Join({deviceId, exceptionXml}) + ")");
}
void RecordingTarget::EndedExceptionHandling(std::string deviceId) { Add("EndedExceptionHandling(" + deviceId + ")"); }
bool RecordingTarget::UseBatchEndorseMode(std::string deviceId, PellixSides side) {
    Add("UseBatchEndorseMode(" + Join({deviceId, N(side)}) + ")");
    return Answer("UseBatchEndorseMode");
}
bool RecordingTarget::UseCurrentItemEndorseMode(std::string deviceId, PellixSides side) {
    Add("UseCurrentItemEndorseMode(" + Join({deviceId, N(side)}) + ")");
    return Answer("UseCurrentItemEndorseMode");
}
bool RecordingTarget::UseNextItemEndorseMode(std::string deviceId, PellixSides side, bool beforeUpstreamData) {
    Add("UseNextItemEndorseMode(" + Join({deviceId, N(side), B(beforeUpstreamData)}) + ")");
    return Answer("UseNextItemEndorseMode");
}
void RecordingTarget::FeedingStopped(std::string deviceId, PellixFeedSources source,
                                     PellixFeedingStoppedReasons reason) {
    Add("FeedingStopped(" + Join({deviceId, N(source), N(reason)}) + ")");
}
void RecordingTarget::NewItem(std::string deviceId, int32_t itemId) {
    Add("NewItem(" + Join({deviceId, N(itemId)}) + ")");
}
void RecordingTarget::NewImage(std::string deviceId, void* bytes, int32_t byteCount, std::string xml) {
    // Reads every byte, so that a bad buffer shows under the sanitizers.
    const auto* data = static_cast<const unsigned char*>(bytes);
    long long sum = byteCount > 0 ? std::accumulate(data, data + byteCount, 0LL) : 0;
    Add("NewImage(" + Join({deviceId, N(byteCount), "sum " + N(sum), xml}) + ")");
}
void RecordingTarget::EndOfUpstreamData(std::string deviceId, std::string xml) {
    Add("EndOfUpstreamData(" + Join({deviceId, xml}) + ")");
}
void RecordingTarget::ItemSuspended(std::string deviceId, int32_t itemId) {
    Add("ItemSuspended(" + Join({deviceId, N(itemId)}) + ")");
}
void RecordingTarget::ItemFinished(std::string deviceId, std::string xml) {
    Add("ItemFinished(" + Join({deviceId, xml}) + ")");
}
bool RecordingTarget::GetDriverOptionsFileName(std::string& name) {
    Add("GetDriverOptionsFileName()");
    name = fileName;
    return Answer("GetDriverOptionsFileName");
}
bool RecordingTarget::GetGenericOptionsFileName(std::string& name) {
    Add("GetGenericOptionsFileName()");
    name = fileName;
    return Answer("GetGenericOptionsFileName");
}
bool RecordingTarget::GetTransportInfoFileName(std::string& name) {
    Add("GetTransportInfoFileName()");
    name = fileName;
    return Answer("GetTransportInfoFileName");
}
void RecordingTarget::NewItemEx(std::string deviceId, std::string xml) {
    Add("NewItemEx(" + Join({deviceId, xml}) + ")");
}
bool RecordingTarget::SetItemReference(std::string deviceId, void* ref, int32_t itemId) {
    Add("SetItemReference(" + Join({deviceId, RecordAddress(ref), N(itemId)}) + ")");
    return Answer("SetItemReference");
}
bool RecordingTarget::GetItemReference(std::string deviceId, void*& ref, int32_t itemId) {
    Add("GetItemReference(" + Join({deviceId, RecordAddress(ref), N(itemId)}) + ")");
    ref = reference;
    return Answer("GetItemReference");
}
bool RecordingTarget::UsePluginDefinedEndorsementMode(std::string deviceId, PellixSides side, std::string xml) {
    Add("UsePluginDefinedEndorsementMode(" + Join({deviceId, N(side), xml}) + ")");
    return Answer("UsePluginDefinedEndorsementMode");
}
bool RecordingTarget::RequestItemEndorsement(std::string deviceId, PellixSides side, std::string xml) {
    Add("RequestItemEndorsement(" + Join({deviceId, N(side), xml}) + ")");
    return Answer("RequestItemEndorsement");
}
bool RecordingTarget::GetPellixAppID(std::string deviceId, int32_t itemId, int32_t& id) {
    Add("GetPellixAppID(" + Join({deviceId, N(itemId), N(id)}) + ")");
    if (writeApplicationId)
        id = applicationId;
    return Answer("GetPellixAppID");
}
bool RecordingTarget::SendOEMLoggingMessage(const char* text, ...) {
    Add("SendOEMLoggingMessage(" + std::string(text) + ")");
    return Answer("SendOEMLoggingMessage");
}
bool RecordingTarget::OemCleaningModeFinished(std::string deviceId, bool success) {
    Add("OemCleaningModeFinished(" + Join({deviceId, B(success)}) + ")");
    return Answer("OemCleaningModeFinished");
}
void RecordingTarget::PellixCleaningBeginning() { Add("PellixCleaningBeginning()"); }

} // namespace pellix::test
