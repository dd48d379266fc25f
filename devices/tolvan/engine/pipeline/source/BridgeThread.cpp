#include "BridgeThread.h"

#include "SkapiException.h"
#include "UserThread.h"
#include "cmn_images.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace SXEngine {

namespace {

// Real time of one look while the bridge waits for a callback.
constexpr int kWaitSliceMs = 20;

unsigned int ThreadId() {
    return static_cast<unsigned int>(syscall(SYS_gettid));
}

unsigned int Low32(const void* address) {
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(address));
}

// Milliseconds of a delivery, for the Dly field.
class Stopwatch {
public:
    double elapsed() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_Start).count();
    }

private:
    std::chrono::steady_clock::time_point m_Start = std::chrono::steady_clock::now();
};

// The set pointer that events 4, 5, 6 and 19 carry as their 8-byte block.
_ImagesStruct* SetOf(void* data, int dataSize) {
    if (data == nullptr || dataSize < static_cast<int>(sizeof(void*)))
        return nullptr;
    _ImagesStruct* set = nullptr;
    memcpy(&set, data, sizeof set);
    return set;
}

} // namespace

BridgeThread::BridgeThread(ConfigurationData* configuration, EventLog* log, SorterDeviceServices* device,
                           CommHubTerminal* terminal, unsigned int deviceId, const char* serialNumber)
    : SkapiThread(configuration, log, SKAPI_THREAD_JOINABLE), m_pDevice(device), m_pTerminal(terminal),
      m_pHub(terminal != nullptr ? terminal->getHub() : nullptr), m_DeviceId(deviceId),
      m_CallbackTimeout(CallbackWaitTimeout()) {
    if (device == nullptr || terminal == nullptr)
        throw SkapiException(__FILE__, __LINE__, ERROR, "Invalid parameter");
    if (terminal->getThreadId() != COMMHUB_BRIDGE)
        throw SkapiException(__FILE__, __LINE__, ERROR, "Invalid commHubTerminal");
    if (serialNumber != nullptr)
        snprintf(m_SerialNumber, sizeof m_SerialNumber, "%.11s", serialNumber);
}

void BridgeThread::getActualDoc(unsigned int* docId, int* eventCode) {
    if (docId != nullptr)
        *docId = m_ActualDocId.load();
    if (eventCode != nullptr)
        *eventCode = m_ActualEvent.load();
}

long BridgeThread::threadBody() {
    m_Running.store(1);
    addEntry(__FILE__, __LINE__, MESS, "SXEngine Bridge thread (ID: %u) entering message loop", ThreadId());
    long result = 0;
    try {
        while (m_Running.load() != 0) {
            setBusy(false);
            int eventCode = COMMHUB_TIMEOUT_EVENT;
            unsigned int dataId = 0;
            void* data = nullptr;
            int dataSize = 0;
            if (!m_pTerminal->readMessage(-1, &eventCode, &dataId, &data, &dataSize)) {
                addEntry(__FILE__, __LINE__, ERROR, "Bridge thread loop: readMessage failed, exiting");
                result = -1;
                break;
            }
            setBusy(true);
            m_ActualDocId.store(dataId);
            m_ActualEvent.store(eventCode);
            addEntry(__FILE__, __LINE__, MESS, "BRIDGE EVENT %d, ID %u, Data 0x%0x, Data size %d", eventCode,
                     dataId, Low32(data), dataSize);
            if (eventCode == COMMHUB_QUIT_EVENT) {
                m_Running.store(0);
            } else if (eventCode != COMMHUB_TIMEOUT_EVENT) {
                handle(eventCode, dataId, data, dataSize);
            }
            cmnFree(data);
        }
    } catch (...) {
        // Ended by an exception (the thread base reports it): nothing reads the queue any more.
        m_pTerminal->close();
        dropQueue();
        throw;
    }
    m_pTerminal->close();
    dropQueue();
    if (result == 0)
        addEntry(__FILE__, __LINE__, RETURN, "Bridge thread exiting with no errors");
    return result;
}

// What is left behind the quit never reaches the application: its blocks, and the image and snippet
// sets that only the bridge would have handed on, are freed here.
void BridgeThread::dropQueue() {
    for (;;) {
        int eventCode = COMMHUB_TIMEOUT_EVENT;
        unsigned int dataId = 0;
        void* data = nullptr;
        int dataSize = 0;
        if (!m_pTerminal->readMessage(0, &eventCode, &dataId, &data, &dataSize) ||
            eventCode == COMMHUB_TIMEOUT_EVENT)
            return;
        if (eventCode == 4 || eventCode == 19)
            cmnFreeImagesBuffer(SetOf(data, dataSize));
        else if (eventCode == 5 || eventCode == 6)
            cmnFreeSnippetBuffer(SetOf(data, dataSize));
        cmnFree(data);
    }
}

bool BridgeThread::dispatchUserExecMsg(int messageId, const void* data, int dataSize, bool wait,
                                       int* result) {
    if (result != nullptr)
        *result = 0;
    USER_EXEC_MSG record{};
    record.deviceId = m_DeviceId;
    memcpy(record.serialNumber, m_SerialNumber, sizeof record.serialNumber);
    record.messageId = messageId;
    if (data != nullptr && dataSize >= 1) {
        record.data = cmnMalloc(dataSize);
        if (record.data == nullptr) {
            addEntry(__FILE__, __LINE__, ERROR, "BridgeThread::dispatchUserExecMsg : cmnMalloc failed");
            return false;
        }
        memcpy(record.data, data, size_t(dataSize));
    }
    if (wait) {
        record.callbackDone = SharedSignal::create();
        if (record.callbackDone == nullptr) {
            addEntry(__FILE__, __LINE__, ERROR, "BridgeThread::dispatchUserExecMsg : cmnSemCreate failed");
            cmnFree(record.data);
            return false;
        }
        record.wait = 1;
    }
#ifdef PELLIX_HOP_TIMES
    pellixhops::Mark(pellixhops::BridgeSend, messageId);
#endif
    if (m_pHub == nullptr ||
        !m_pHub->sendMessage(COMMHUB_USER, USER_EXEC_EVENT, 0, &record, static_cast<int>(sizeof record))) {
        addEntry(__FILE__, __LINE__, ERROR, "BridgeThread::dispatchUserExecMsg : sendMessage failed");
        // Never handed over: a set it carries is not the application's to free.
        FreeUndeliveredSet(messageId, data);
        cmnFree(record.data);
        if (record.callbackDone != nullptr) {
            record.callbackDone->release();
            record.callbackDone->release();
        }
        return false;
    }
    // The user thread owns the block now.
    if (!wait)
        return true;
    addEntry(__FILE__, __LINE__, MESS,
             "Bridge Thread: waiting for the callback(%d) to be executed by the User Thread...", messageId);
    const unsigned int start = cmnGetTickCount();
    bool done = false;
    bool timedOut = false;
    m_WaitingForCallback.store(true);
    for (;;) {
        if (record.callbackDone->waitSlice(kWaitSliceMs)) {
            done = true;
#ifdef PELLIX_HOP_TIMES
            pellixhops::Mark(pellixhops::BridgeDone, messageId);
#endif
            break;
        }
        if (m_pHub->isStopping(COMMHUB_USER)) {
            addEntry(__FILE__, __LINE__, ERROR,
                     "Bridge Thread: the User Thread is stopping, callback(%d) no longer waited for",
                     messageId);
            break;
        }
        if (cmnGetTickCount() - start >= m_CallbackTimeout) {
            addEntry(__FILE__, __LINE__, ERROR, "Bridge Thread: callback(%d) not executed within %u ms",
                     messageId, m_CallbackTimeout);
            timedOut = true;
            break;
        }
    }
    m_WaitingForCallback.store(false);
    record.callbackDone->release();
    if (!done) {
        // Either end of the bounded wait is the failed wait; the block is the user thread's.
        addEntry(__FILE__, __LINE__, ERROR, "BridgeThread::dispatchUserExecMsg : cmnSemTake failed");
        if (timedOut)
            m_pDevice->signalOverloadCondition(__FILE__, __LINE__, m_ActualDocId.load());
        return false;
    }
    addEntry(__FILE__, __LINE__, MESS,
             "Bridge Thread: the callback(%d) has been executed by the User Thread.", messageId);
    return true;
}

void BridgeThread::handle(int eventCode, unsigned int dataId, void* data, int dataSize) {
    int result = 0;
    switch (eventCode) {
    case 0:
        if (!dispatchUserExecMsg(WMPAR_SORTER_CONNECTED, nullptr, 0, false, &result))
            addEntry(__FILE__, __LINE__, ERROR, "Bridge thread: failed to dispach WMPAR_SORTER_CONNECTED");
        break;
    case 1:
        if (!dispatchUserExecMsg(WMPAR_SORTER_DISCONNECTED, nullptr, 0, false, &result))
            addEntry(__FILE__, __LINE__, ERROR, "Bridge thread: failed to dispach WMPAR_SORTER_DISCONNECTED");
        break;
    case 2:
        onNewDocument(dataId);
        break;
    case 3: {
        Stopwatch watch;
        m_pDevice->isUpStreamCompleted(dataId);
        if (dispatchUserExecMsg(WMPAR_SORTER_MICR_AVAILABLE, &dataId, sizeof dataId, true, &result)) {
            m_pDevice->setMessage(dataId, WMPAR_SORTER_MICR_AVAILABLE, 0);
            addEntry(__FILE__, __LINE__, MESS, "MSG of MICR AVAILABLE(%u) Ret %d, Dly %.3f ms", dataId,
                     result, watch.elapsed());
        } else {
            addEntry(__FILE__, __LINE__, ERROR,
                     "Bridge thread: failed to dispach WMPAR_SORTER_MICR_AVAILABLE");
        }
        break;
    }
    case 4:
        onImages(dataId, data, dataSize);
        break;
    case 5:
    case 6:
        onSnippets(dataId, data, dataSize, eventCode == 5);
        break;
    case 7:
        onSetItemOutput(dataId);
        break;
    case 8:
        onInsidePocket(dataId);
        break;
    case 9:
        if (dispatchUserExecMsg(WMPAR_SORTER_EXCEPTION, &dataId, sizeof dataId, false, &result))
            addEntry(__FILE__, __LINE__, MESS, "MSG of EXCEPTION (0x%08x) Ret %d", dataId, result);
        else
            addEntry(__FILE__, __LINE__, ERROR, "Bridge thread: failed to dispach WMPAR_SORTER_EXCEPTION");
        break;
    case 14:
    case 15: {
        const unsigned long long entered = eventCode == 14 ? 1 : 0;
        if (!dispatchUserExecMsg(WMPAR_STANDBY, &entered, sizeof entered, false, &result))
            addEntry(__FILE__, __LINE__, ERROR, "Bridge thread: failed to dispach WMPAR_STANDBY");
        break;
    }
    case 16: {
        Stopwatch watch;
        if (!dispatchUserExecMsg(WMPAR_DOC_COMPLETED, &dataId, sizeof dataId, false, &result))
            addEntry(__FILE__, __LINE__, ERROR, "Failed to dispatch WMPAR_DOC_COMPLETED");
        m_pDevice->killDocument(dataId, nullptr);
        addEntry(__FILE__, __LINE__, MESS, "MSG of DOC COMPLETED(%u) Ret %d, Dly %.3f ms", dataId, result,
                 watch.elapsed());
        break;
    }
    case 17:
        onMagCard();
        break;
    case 19:
        onDecisionImages(dataId, data, dataSize);
        break;
    default:
        addEntry(__FILE__, __LINE__, ERROR, "Bridge thread: don't know what doing with event %d", eventCode);
        break;
    }
}

void BridgeThread::onNewDocument(unsigned int docId) {
    Stopwatch watch;
    int result = 0;
    if (m_pDevice->isPrinterEnabled()) {
        if (!m_pDevice->isPrinterDataRequested()) {
            m_pDevice->setPrinterDataRequested(true);
        } else {
            m_pDevice->setPrinterDataReady(true);
            m_pDevice->reportException(__FILE__, __LINE__, 321, docId);
            addEntry(__FILE__, __LINE__, ERROR,
                     "Missing PRINTER data on NEW ITEM OUTPUT Enable %d Requested %d",
                     int(m_pDevice->isPrinterEnabled()), int(m_pDevice->isPrinterDataRequested()));
        }
    }
    if (!dispatchUserExecMsg(WMPAR_SORTER_NEW_DOCUMENT, &docId, sizeof docId, true, &result))
        addEntry(__FILE__, __LINE__, ERROR, "Bridge thread: failed to dispach WMPAR_SORTER_NEW_DOCUMENT");
    m_pDevice->setMessage(docId, WMPAR_SORTER_NEW_DOCUMENT, 0);
    m_pDevice->addVEToTheQueue();
    if (m_pDevice->isPrinterEnabled() && m_pDevice->isPrinterDataRequested() &&
        !m_pDevice->isAlternativePrinterData() && m_pDevice->getSpeedDPM() > m_pDevice->getDPMThreshold()) {
        m_pDevice->setPrinterDataReady(true);
        m_pDevice->reportException(__FILE__, __LINE__, 321, docId);
        addEntry(__FILE__, __LINE__, ERROR,
                 "Missing PRINTER data on NEW ITEM (>60DPM) Enable %d Requested %d",
                 int(m_pDevice->isPrinterEnabled()), int(m_pDevice->isPrinterDataRequested()));
    }
    addEntry(__FILE__, __LINE__, MESS, "MSG of NEW DOCUMENT(%u) Ret %d, Dly %.3f ms", docId, result,
             watch.elapsed());
}

void BridgeThread::onImages(unsigned int docId, void* data, int dataSize) {
    Stopwatch watch;
    int result = 0;
    _ImagesStruct* set = SetOf(data, dataSize);
    if (set == nullptr) {
        m_pDevice->setImageError(docId);
        m_pDevice->reportException(__FILE__, __LINE__, 309, docId);
        return;
    }
    unsigned long performed = 0;
    m_pDevice->IQAProcessing(docId, &performed);
    unsigned long upstream = 0;
    m_pDevice->getUpStreamCompletedStatus(docId, &upstream);
    const bool wait = performed != 0 || upstream == 0;
    cmnAdjustImagesEndianness(set);
    if (!dispatchUserExecMsg(WMPAR_IMAGES_READY, &set, sizeof set, wait, &result))
        addEntry(__FILE__, __LINE__, ERROR, "Bridge thread: failed to dispach WMPAR_IMAGES_READY");
    m_pDevice->setMessage(docId, WMPAR_IMAGES_READY, 0);
    m_pDevice->setCompImageComplete(docId, 1);
    m_pDevice->setCompImageComplete(docId, 0);
    m_pDevice->isUpStreamCompleted(docId);
    CheckDocCompletedMessage(docId);
    m_pDevice->nullifyImagePointers(docId);
    addEntry(__FILE__, __LINE__, MESS, "MSG of IMAGES(%u) Ret %d, Dly %.3f ms", docId, result,
             watch.elapsed());
}

void BridgeThread::onSnippets(unsigned int docId, void* data, int dataSize, bool front) {
    Stopwatch watch;
    int result = 0;
    _ImagesStruct* set = SetOf(data, dataSize);
    unsigned int number = set != nullptr ? set->DocNumber : 0;
    cmnAdjustSnippetsEndianness(set);
    if (!dispatchUserExecMsg(WMPAR_SNIPPETS_READY, &set, sizeof set, true, &result))
        addEntry(__FILE__, __LINE__, ERROR, "Bridge thread: failed to dispach WMPAR_SNIPPETS_READY");
    m_pDevice->setMessage(docId, WMPAR_SNIPPETS_READY, 0);
    m_pDevice->completeSnippets(docId, front ? 1 : 0);
    if (front)
        addEntry(__FILE__, __LINE__, MESS, "MSG of FRONT SNIPPET(%u,%u) Ret %d, Dly %.3f ms", number, docId,
                 result, watch.elapsed());
    else
        addEntry(__FILE__, __LINE__, MESS, "MSG of REAR SNIPPET(%u,%u) Ret %d, Dly %.3f ms", number, docId,
                 result, watch.elapsed());
}

void BridgeThread::onSetItemOutput(unsigned int docId) {
    Stopwatch watch;
    int result = 0;
    addEntry(__FILE__, __LINE__, MESS, "-- time:%u sent WMPAR_SORTER_SET_ITEM_OUTPUT", cmnGetTickCount());
    if (!dispatchUserExecMsg(WMPAR_SORTER_SET_ITEM_OUTPUT, &docId, sizeof docId, true, &result))
        addEntry(__FILE__, __LINE__, ERROR, "Bridge thread: failed to dispach WMPAR_SORTER_SET_ITEM_OUTPUT");
    m_pDevice->setMessage(docId, WMPAR_SORTER_SET_ITEM_OUTPUT, 0);
    m_pDevice->addVEToTheQueue();
    if (m_pDevice->isPrinterEnabled() && m_pDevice->isPrinterDataRequested() &&
        m_pDevice->getSpeedDPM() <= m_pDevice->getDPMThreshold()) {
        m_pDevice->setPrinterDataReady(true);
        m_pDevice->reportException(__FILE__, __LINE__, 321, docId);
        addEntry(__FILE__, __LINE__, ERROR,
                 "Missing PRINTER data on SET ITEM OUTPUT (<=60DPM) Enable %d Requested %d",
                 int(m_pDevice->isPrinterEnabled()), int(m_pDevice->isPrinterDataRequested()));
    }
    addEntry(__FILE__, __LINE__, MESS, "MSG of SET ITEM OUTPUT(%u) Ret %d, Dly %.3f ms", docId, result,
             watch.elapsed());
    m_pDevice->setMessageComplete(docId, WMPAR_SORTER_SET_ITEM_OUTPUT);
    m_pDevice->checkFrankingData(docId);
    unsigned long heldBack = 0;
    if (m_pDevice->getMessageComplete(docId, WMPAR_SORTER_DOCUMENT_INSIDE_POCKET, &heldBack) &&
        heldBack != 0) {
        SendDocInPocketMessage(docId);
        addEntry(__FILE__, __LINE__, MESS, "Document Inside Pocket from SetItemOutput ID %d",
                 static_cast<int>(docId));
    }
}

void BridgeThread::onInsidePocket(unsigned int docId) {
    unsigned long delivered = 0;
    if (!m_pDevice->getMessageComplete(docId, WMPAR_SORTER_SET_ITEM_OUTPUT, &delivered)) {
        m_pDevice->signalOverloadCondition(__FILE__, __LINE__, 0);
        addEntry(__FILE__, __LINE__, ERROR, "OVERLOAD DOCUMENT_INSIDE_POCKET ID %d", static_cast<int>(docId));
        return;
    }
    if (delivered == 0) {
        addEntry(__FILE__, __LINE__, MESS, "Document Inside Pocket delayed ID %d", static_cast<int>(docId));
        m_pDevice->setMessageComplete(docId, WMPAR_SORTER_DOCUMENT_INSIDE_POCKET);
        return;
    }
    // Recorded before the message: a document whose images are given up meanwhile is then
    // completed by the compression thread, after this message, or by the check that follows it.
    m_pDevice->setMessageComplete(docId, WMPAR_SORTER_DOCUMENT_INSIDE_POCKET);
    SendDocInPocketMessage(docId);
}

void BridgeThread::onMagCard() {
    Stopwatch watch;
    int result = 0;
    LinkedList* list = m_pDevice->getMagCardList();
    _ITEM_DATA item{0, nullptr};
    if (list != nullptr && list->GetHead(item) && item.data != nullptr) {
        unsigned char head[8];
        memcpy(head, item.data, sizeof head);
        if (!dispatchUserExecMsg(WMPAR_MAGCARD, head, sizeof head, true, &result))
            addEntry(__FILE__, __LINE__, ERROR, "Bridge thread: failed to dispach WMPAR_MAGCARD");
        list->FreeHead();
    }
    addEntry(__FILE__, __LINE__, MESS, "MSG of MAGCARD(%u) Ret %d, Dly %.3f ms", item.id, result,
             watch.elapsed());
}

void BridgeThread::onDecisionImages(unsigned int docId, void* data, int dataSize) {
    Stopwatch watch;
    int result = 0;
    _ImagesStruct* set = SetOf(data, dataSize);
    if (set == nullptr) {
        m_pDevice->setImageError(docId);
        m_pDevice->reportException(__FILE__, __LINE__, 309, docId);
        return;
    }
    unsigned long performed = 0;
    m_pDevice->IQAProcessing(docId, &performed);
    if (!dispatchUserExecMsg(WMPAR_COMPRESSED_IMG_FOR_DECISION, &set, sizeof set, true, &result))
        addEntry(__FILE__, __LINE__, ERROR,
                 "Bridge thread: failed to dispach WMPAR_COMPRESSED_IMG_FOR_DECISION");
    m_pDevice->setMessage(docId, WMPAR_COMPRESSED_IMG_FOR_DECISION, 0);
    m_pDevice->isUpStreamCompleted(docId);
    addEntry(__FILE__, __LINE__, MESS, "MSG of COMPRESSED FOR DECISION (%u) Ret %d, Dly %.3f ms", docId,
             result, watch.elapsed());
}

bool BridgeThread::SendDocInPocketMessage(unsigned int docId) {
    Stopwatch watch;
    int result = 0;
    if (dispatchUserExecMsg(WMPAR_SORTER_DOCUMENT_INSIDE_POCKET, &docId, sizeof docId, true, &result))
        addEntry(__FILE__, __LINE__, MESS, "MSG of DOC IN POCKET(%u) Ret %d, Dly %.3f ms", docId, result,
                 watch.elapsed());
    else
        addEntry(__FILE__, __LINE__, ERROR,
                 "Bridge thread: failed to dispach WMPAR_SORTER_DOCUMENT_INSIDE_POCKET");
    return CheckDocCompletedMessage(docId);
}

bool BridgeThread::CheckDocCompletedMessage(unsigned int docId) {
    if (!m_pDevice->isDocCompleted(nullptr, docId))
        return true;
    unsigned long completed = 0;
    unsigned long itemOutput = 0;
    unsigned long inPocket = 0;
    if (!m_pDevice->getMessageComplete(docId, WMPAR_DOC_COMPLETED, &completed) ||
        !m_pDevice->getMessageComplete(docId, WMPAR_SORTER_SET_ITEM_OUTPUT, &itemOutput) ||
        !m_pDevice->getMessageComplete(docId, WMPAR_SORTER_DOCUMENT_INSIDE_POCKET, &inPocket))
        return true;
    // The scanner may report the pocket while the images are handled here; the document ends only
    // once that report has been handled too, or the report would find it gone.
    if (completed != 0 || itemOutput == 0 || inPocket == 0)
        return true;
    bool ok = m_pDevice->setMessageComplete(docId, WMPAR_DOC_COMPLETED);
    if (ok && !m_pHub->sendMessage(COMMHUB_BRIDGE, 16, docId)) {
        addEntry(__FILE__, __LINE__, ERROR, "sendMessage failed");
        ok = false;
    }
    addEntry(__FILE__, __LINE__, MESS, "Document Complete from Evt %d Cnt %d ID %u", m_ActualEvent.load(),
             m_pHub->getPendingMessages(COMMHUB_BRIDGE), docId);
    return ok;
}

} // namespace SXEngine
