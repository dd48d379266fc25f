#include "PipelineTestSupport.h"

#include <malloc.h>

#include <cstring>
#include <thread>

namespace tolvan::test {

namespace {

std::mutex gRigsLock;
std::map<std::string, Rig*> gRigs;

} // namespace

void FakeDevice::record(const std::string& call) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Calls.push_back(call);
}

void FakeDevice::addDocument(unsigned int docId) {
    addDocument(docId, Document());
}

void FakeDevice::addDocument(unsigned int docId, const Document& document) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Documents[docId] = document;
}

bool FakeDevice::hasDocument(unsigned int docId) {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Documents.count(docId) != 0;
}

FakeDevice::Document FakeDevice::document(unsigned int docId) {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Documents[docId];
}

void FakeDevice::setAllDone(unsigned int docId, bool done) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Documents[docId].allDone = done;
}

std::vector<std::string> FakeDevice::calls() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Calls;
}

size_t FakeDevice::count(const std::string& prefix) {
    size_t n = 0;
    for (const std::string& call : calls())
        if (call.compare(0, prefix.size(), prefix) == 0)
            ++n;
    return n;
}

unsigned int FakeDevice::pollingUSB() {
    ++pollingSteps;
    return 0;
}

unsigned long FakeDevice::hostDisconnection() {
    record("hostDisconnection()");
    return 1;
}

unsigned long FakeDevice::usbDisconnect() {
    record("usbDisconnect()");
    SXEngine::DeviceThreads* threads = m_Threads.load();
    CommHub* hub = m_Hub.load();
    if (threads == nullptr || hub == nullptr || threads->getBridgeThread() == nullptr ||
        !threads->getBridgeThread()->isAlive())
        return 0;
    bool confirmed = hub->sendMessageConfirmed(COMMHUB_BRIDGE, 1);
    record(confirmed ? "SORTER_DISCONNECTED" : "sendMessageConfirmed failed");
    return confirmed ? 1 : 0;
}

bool FakeDevice::setMessage(unsigned int docId, unsigned int message, unsigned long anyThread) {
    record("setMessage(" + std::to_string(docId) + "," + std::to_string(message) + "," +
           std::to_string(anyThread) + ")");
    std::lock_guard<std::mutex> lock(m_Lock);
    auto found = m_Documents.find(docId);
    if (found == m_Documents.end() || message >= 14)
        return false;
    found->second.sent[message] = true;
    return true;
}

bool FakeDevice::setMessageComplete(unsigned int docId, unsigned int message) {
    record("setMessageComplete(" + std::to_string(docId) + "," + std::to_string(message) + ")");
    std::lock_guard<std::mutex> lock(m_Lock);
    auto found = m_Documents.find(docId);
    if (found == m_Documents.end())
        return false;
    switch (message) {
    case 4:
        found->second.complete4 = 1;
        return true;
    case 5:
        found->second.complete5 = 1;
        return true;
    case 9:
        found->second.complete9 = 1;
        return true;
    default:
        return false;
    }
}

bool FakeDevice::getMessageComplete(unsigned int docId, unsigned int message, unsigned long* done) {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto found = m_Documents.find(docId);
    if (found == m_Documents.end() || done == nullptr)
        return false;
    switch (message) {
    case 4:
        *done = found->second.complete4;
        return true;
    case 5:
        *done = found->second.complete5;
        return true;
    case 9:
        *done = found->second.complete9;
        return true;
    default:
        return false;
    }
}

bool FakeDevice::isUpStreamCompleted(unsigned int docId) {
    record("isUpStreamCompleted(" + std::to_string(docId) + ")");
    return false;
}

bool FakeDevice::getUpStreamCompletedStatus(unsigned int docId, unsigned long* completed) {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto found = m_Documents.find(docId);
    if (found != m_Documents.end() && completed != nullptr)
        *completed = found->second.upstream;
    return false;
}

bool FakeDevice::IQAProcessing(unsigned int docId, unsigned long* performed) {
    record("IQAProcessing(" + std::to_string(docId) + ")");
    if (performed != nullptr)
        *performed = iqaPerformed.load();
    return true;
}

bool FakeDevice::setCompImageComplete(unsigned int docId, unsigned long front) {
    record("setCompImageComplete(" + std::to_string(docId) + "," + std::to_string(front) + ")");
    std::lock_guard<std::mutex> lock(m_Lock);
    auto found = m_Documents.find(docId);
    if (found == m_Documents.end())
        return false;
    (front != 0 ? found->second.frontImage : found->second.rearImage) = true;
    return true;
}

bool FakeDevice::completeSnippets(unsigned int docId, unsigned long front) {
    record("completeSnippets(" + std::to_string(docId) + "," + std::to_string(front) + ")");
    return true;
}

bool FakeDevice::nullifyImagePointers(unsigned int docId) {
    record("nullifyImagePointers(" + std::to_string(docId) + ")");
    return true;
}

bool FakeDevice::isDocCompleted(_docinfo*, unsigned int docId) {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto found = m_Documents.find(docId);
    return found != m_Documents.end() && found->second.allDone;
}

bool FakeDevice::killDocument(unsigned int docId, _docinfo*) {
    record("killDocument(" + std::to_string(docId) + ")");
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Documents.erase(docId) != 0;
}

bool FakeDevice::addVEToTheQueue() {
    record("addVEToTheQueue()");
    return true;
}

unsigned long FakeDevice::checkFrankingData(unsigned int docId) {
    record("checkFrankingData(" + std::to_string(docId) + ")");
    return 1;
}

void FakeDevice::reportException(const char*, int, unsigned int code, unsigned int docId) {
    record("reportException(" + std::to_string(code) + "," + std::to_string(docId) + ")");
}

void FakeDevice::signalOverloadCondition(const char*, int, unsigned int docId) {
    record("signalOverloadCondition(" + std::to_string(docId) + ")");
}

void FakeDevice::setImageError(unsigned int docId) {
    record("setImageError(" + std::to_string(docId) + ")");
}

Rig::Rig(const std::string& serialNumber, pthread_mutex_t* mutex) : serial(serialNumber), userMutex(mutex) {
    log = std::make_unique<EventLog>(1, 7, serial.c_str());
    hub = std::make_unique<CommHub>(log.get());
    threads = std::make_unique<SXEngine::DeviceThreads>(log.get());
    device.setHub(hub.get(), threads.get());
    if (userMutex == nullptr) {
        cmnMutexCreate(&userMutex);
        m_OwnMutex = true;
    }
    std::lock_guard<std::mutex> lock(gRigsLock);
    gRigs[serial] = this;
}

Rig::~Rig() {
    if (threads)
        threads->stopThreads();
    threads.reset();
    hub.reset();
    {
        std::lock_guard<std::mutex> lock(gRigsLock);
        gRigs.erase(serial);
    }
    if (m_OwnMutex)
        cmnMutexDelete(userMutex);
}

bool Rig::start() {
    return threads->startThreads(&configuration, &device, hub.get(), &Rig::Callback, userMutex, 7,
                                 serial.c_str());
}

void Rig::Callback(int, char* serialNumber, int messageId, void* data) {
    Rig* rig = nullptr;
    {
        std::lock_guard<std::mutex> lock(gRigsLock);
        auto found = gRigs.find(serialNumber);
        if (found != gRigs.end())
            rig = found->second;
    }
    if (rig == nullptr)
        return;
    Delivered message{serialNumber, messageId, data != nullptr, 0};
    if (data != nullptr) {
        switch (messageId) {
        case 7:
        case 8:
        case 13:
            message.value = reinterpret_cast<uintptr_t>(data);
            break;
        case 10:
            memcpy(&message.value, data, 8);
            break;
        default: {
            uint32_t value = 0;
            memcpy(&value, data, 4);
            message.value = value;
        }
        }
    }
    std::function<void(const Delivered&)> hook;
    {
        std::lock_guard<std::mutex> lock(rig->m_Lock);
        hook = rig->m_Hook;
    }
    if (hook)
        hook(message);
    std::lock_guard<std::mutex> lock(rig->m_Lock);
    rig->m_Delivered.push_back(message);
    rig->m_Arrived.notify_all();
}

bool Rig::waitFor(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Arrived.wait_for(lock, limit, [&] { return m_Delivered.size() >= n; });
}

std::vector<Delivered> Rig::delivered() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Delivered;
}

std::vector<int> Rig::messageIds() {
    std::vector<int> ids;
    for (const Delivered& message : delivered())
        ids.push_back(message.messageId);
    return ids;
}

namespace {

// A fixed threshold: glibc would otherwise raise it to the size of the last mapped block freed.
void FixMappingThreshold() {
    static const bool fixed = mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;
    (void)fixed;
}

} // namespace

_ImagesStruct* MakeLargeSet(unsigned int docNumber, size_t blockSize) {
    FixMappingThreshold();
    auto* set = static_cast<_ImagesStruct*>(cmnMalloc(sizeof(_ImagesStruct)));
    set->DocNumber = docNumber;
    set->Images = static_cast<_CompressedImage*>(cmnCalloc(SKAPI_SNIPPET_SET_ENTRIES, sizeof(_CompressedImage)));
    set->Images[0].pBuffer = static_cast<unsigned char*>(cmnMalloc(static_cast<int>(blockSize)));
    set->Images[0].BufferLen = static_cast<unsigned int>(blockSize);
    return set;
}

long long MappedBytes() {
    FixMappingThreshold();
    const size_t probe = 4 << 20;
    struct mallinfo2 before = mallinfo2();
    void* block = cmnMalloc(static_cast<int>(probe));
    struct mallinfo2 during = mallinfo2();
    cmnFree(block);
    if (during.hblkhd < before.hblkhd + probe)
        return -1;
    return static_cast<long long>(before.hblkhd);
}

bool Eventually(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace tolvan::test
