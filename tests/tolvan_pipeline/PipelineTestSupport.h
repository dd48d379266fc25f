#pragma once
// A stand-in for the scanner's device object, which the pipeline reaches only through
// SorterDeviceServices, and a rig of one device's hub and threads whose application callback
// records every message.

#include "DeviceThreads.h"
#include "OsTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::test {

// Document bookkeeping as the device object keeps it, reduced to what the bridge reads and writes.
class FakeDevice : public SXEngine::SorterDeviceServices {
public:
    struct Document {
        bool sent[14] = {};
        unsigned long complete4 = 0, complete5 = 0, complete9 = 0;
        unsigned long upstream = 1;
        bool allDone = false; // what isDocCompleted answers
        bool frontImage = false, rearImage = false;
    };

    void addDocument(unsigned int docId, const Document& document);
    void addDocument(unsigned int docId);
    bool hasDocument(unsigned int docId);
    Document document(unsigned int docId);
    void setAllDone(unsigned int docId, bool done);
    // Every call, as "name(args)".
    std::vector<std::string> calls();
    size_t count(const std::string& prefix);
    void setHub(CommHub* hub, SXEngine::DeviceThreads* threads) {
        m_Hub = hub;
        m_Threads = threads;
    }

    std::atomic<bool> printerEnabled{false};
    std::atomic<bool> printerDataRequested{false};
    std::atomic<bool> printerDataMissing{false};
    std::atomic<bool> alternativePrinterData{false};
    std::atomic<unsigned int> speed{60};
    std::atomic<unsigned int> threshold{60};
    std::atomic<int> pollingSteps{0};
    std::atomic<unsigned long> iqaPerformed{0};
    LinkedList magCards;

    unsigned int pollingUSB() override;
    unsigned long hostDisconnection() override;
    unsigned long usbDisconnect() override;
    bool setMessage(unsigned int docId, unsigned int message, unsigned long anyThread) override;
    bool setMessageComplete(unsigned int docId, unsigned int message) override;
    bool getMessageComplete(unsigned int docId, unsigned int message, unsigned long* done) override;
    bool isUpStreamCompleted(unsigned int docId) override;
    bool getUpStreamCompletedStatus(unsigned int docId, unsigned long* completed) override;
    bool IQAProcessing(unsigned int docId, unsigned long* performed) override;
    bool setCompImageComplete(unsigned int docId, unsigned long front) override;
    bool completeSnippets(unsigned int docId, unsigned long front) override;
    bool nullifyImagePointers(unsigned int docId) override;
    bool isDocCompleted(_docinfo* copy, unsigned int docId) override;
    bool killDocument(unsigned int docId, _docinfo* record) override;
    bool addVEToTheQueue() override;
    unsigned long checkFrankingData(unsigned int docId) override;
    void reportException(const char* file, int line, unsigned int code, unsigned int docId) override;
    void signalOverloadCondition(const char* file, int line, unsigned int docId) override;
    bool isPrinterEnabled() override { return printerEnabled.load(); }
    bool isPrinterDataRequested() override { return printerDataRequested.load(); }
    void setPrinterDataRequested(bool requested) override { printerDataRequested.store(requested); }
    void setPrinterDataReady(bool missing) override { printerDataMissing.store(missing); }
    bool isAlternativePrinterData() override { return alternativePrinterData.load(); }
    unsigned int getSpeedDPM() override { return speed.load(); }
    unsigned int getDPMThreshold() override { return threshold.load(); }
    void setImageError(unsigned int docId) override;
    LinkedList* getMagCardList() override { return &magCards; }

private:
    void record(const std::string& call);
    std::mutex m_Lock;
    std::map<unsigned int, Document> m_Documents;
    std::vector<std::string> m_Calls;
    std::atomic<CommHub*> m_Hub{nullptr};
    std::atomic<SXEngine::DeviceThreads*> m_Threads{nullptr};
};

// One application message as the callback saw it.
struct Delivered {
    std::string serial;
    int messageId;
    bool hasData;
    unsigned long long value; // the 32-bit value (or the 64-bit standby flag, or the set pointer)
};

// A device's log, hub, threads and stand-in; the callback records into the rig named by the serial.
class Rig {
public:
    explicit Rig(const std::string& serial, pthread_mutex_t* userMutex = nullptr);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    bool start();
    void stop() { threads->stopThreads(); }

    // Waits until n messages arrived (true) or the time is up.
    bool waitFor(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    std::vector<Delivered> delivered();
    std::vector<int> messageIds();
    // Runs inside the callback, before the message is recorded.
    void onCallback(std::function<void(const Delivered&)> hook) {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Hook = std::move(hook);
    }

    std::string serial;
    ConfigurationData configuration;
    std::unique_ptr<EventLog> log;
    std::unique_ptr<CommHub> hub;
    FakeDevice device;
    std::unique_ptr<SXEngine::DeviceThreads> threads;
    pthread_mutex_t* userMutex;

    static void Callback(int engine, char* serial, int messageId, void* data);

private:
    bool m_OwnMutex = false;
    std::mutex m_Lock;
    std::condition_variable m_Arrived;
    std::vector<Delivered> m_Delivered;
    std::function<void(const Delivered&)> m_Hook;
};

// An image or snippet set as the engine makes it (ten entries, the first holding one block of the
// given size, at least 1 MiB), freed with cmnFreeImagesBuffer or cmnFreeSnippetBuffer.
_ImagesStruct* MakeLargeSet(unsigned int docNumber, size_t blockSize);
// The bytes of the blocks that the allocator maps one by one (glibc maps every block from 1 MiB on
// so, and counts them): a freed set shows here. -1 under an allocator that keeps no such count (a
// sanitizer's, whose leak check stands in).
long long MappedBytes();

// Polls until the predicate holds or the time is up.
bool Eventually(const std::function<bool()>& predicate,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

} // namespace tolvan::test
