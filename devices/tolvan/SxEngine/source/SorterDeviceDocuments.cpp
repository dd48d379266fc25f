// The documents in the track: their records, the bookkeeping of their application messages, the
// pocket choice and the MICR hand-over. Every record is read and written under the document lock,
// and freed only under it after its node has left the list.

#include "SorterDevice.h"

#include "BufferManager.h"
#include "CommHub.h"
#include "DeviceThreads.h"
#include "EventLog.h"
#include "SxConfigurationData.h"
#include "UsbDeviceMac.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace SXEngine {

namespace {
constexpr const char* kDocumentsSource = "source/sorterdevice.cpp";
constexpr unsigned int kMicrReady = 0x00000002u;
constexpr int kBridgeMicr = 3;
constexpr int kBridgeSetItemOutput = 7;
constexpr int kBridgeDocumentDone = 16;

unsigned int DocsCode16(unsigned int format) { return format & 0xFFFFu; }
unsigned int DocsPtr32(const void* p) { return unsigned(reinterpret_cast<uintptr_t>(p)); }

// Every part the document asked for is made and it lies in its pocket.
bool AllPartsDone(const _docinfo& d) {
    return d.bMicrRequested == d.bMicrCompleted && d.bFrontImageRequested == d.bFrontImageCompleted &&
           d.bRearImageRequested == d.bRearImageCompleted && d.bInPocket != 0;
}
} // namespace

#define DOCS_LOG(kind, ...) addEntry(kDocumentsSource, __LINE__, kind, __VA_ARGS__)
#define LOCK_DOCS() lockThreads(kDocumentsSource, __LINE__)
#define UNLOCK_DOCS() unlockThreads(kDocumentsSource, __LINE__)

void SorterDevice::lockThreads(const char* file, int line) {
    if (cmnMutexTake(m_hDocListMutex, -1) != CMN_OK)
        addEntry(file, line, ERROR, "cmnMutexTake failed");
}

void SorterDevice::unlockThreads(const char* file, int line) {
    if (cmnMutexGive(m_hDocListMutex) != CMN_OK)
        addEntry(file, line, ERROR, "cmnMutexGive failed");
}

// Under the document lock.
bool SorterDevice::findDoc(unsigned int docId, _docinfo** record) {
    _ITEM_DATA item{0, nullptr};
    *record = nullptr;
    if (!m_DocsList.GetItemFromID(docId, &item) || item.data == nullptr)
        return false;
    *record = static_cast<_docinfo*>(item.data);
    return true;
}

bool SorterDevice::bridgeDoc(unsigned int* docId, int* event) {
    *docId = 0;
    *event = -3;
    BridgeThread* bridge = m_pThreads ? m_pThreads->getBridgeThread() : nullptr;
    if (bridge == nullptr)
        return false;
    bridge->getActualDoc(docId, event);
    return true;
}

// ---- The run's template ------------------------------------------------------------------------

void SorterDevice::setDocProcessing() {
    const _DeviceParameters& p = m_DeviceParameters;
    m_bDecisionSnippets = m_bFrontSnippets = m_bRearSnippets = m_bRearDecisionSnippets = 0;
    m_bFrankedImage = m_bF1Franked = m_bF2Franked = m_bDecisionImage = 0;
    m_bTrueColor = 0;
    std::memset(&m_DocTemplate, 0, sizeof m_DocTemplate);
    unsigned int word = 0;
    _docinfo& t = m_DocTemplate;
    if (p.bMICREnable) {
        word |= DOCPROC_MICR;
        t.bMicrRequested = 1;
    }
    if (m_bPrinterEnabled && !m_bVirtualEndorsement) {
        word |= DOCPROC_PRINTER;
        if (m_bTrailingEdge)
            word |= DOCPROC_TRAILING_EDGE;
        if (m_bDotrixEnabled)
            word |= DOCPROC_DOTRIX;
        purgePrinter(0);
    }
    if (m_bFrankingEnabled)
        word |= DOCPROC_FRANKING;
    const _ImageProperties* images[4] = {&p.ImagePropertiesFront1, &p.ImagePropertiesFront2, &p.ImagePropertiesRear1,
                                         &p.ImagePropertiesRear2};
    for (int i = 0; i < 4; ++i)
        m_dwImageFormat[i] = DocsCode16(images[i]->Format);
    t.dwFrontFormats = (m_dwImageFormat[0] != 0) + (m_dwImageFormat[1] != 0);
    t.dwRearFormats = (m_dwImageFormat[2] != 0) + (m_dwImageFormat[3] != 0);
    unsigned int total = 0, franked = 0, notFranked = 0, decision = 0;
    getImagesCounters(p, total, franked, notFranked, decision);
    t.dwImages = total;
    t.dwFrankedImages = franked;
    t.dwDecisionImages = decision;
    if (decision != 0) {
        t.bDecisionImageRequested = 1;
        m_bDecisionImage = 1;
    }
    m_bTrueColor = m_HWAcquisitionColorFront == AcqTrueColor || m_HWAcquisitionColorRear == AcqTrueColor;
    const bool reversible = m_E2PromId.bReversibility != 0;
    if (m_dwImageFormat[0] != 0 || m_dwImageFormat[1] != 0) {
        word |= DOCPROC_FRONT_IMAGE;
        t.bFrontImageRequested = 1;
        if (m_bTrueColor)
            word |= DOCPROC_FRONT_TRUE_COLOR;
        unsigned int all = 0;
        for (const _SnippetProperties& s : p.SnippetProperties) {
            if (s.Enable == 0 || s.Front == 0)
                continue;
            ++all;
            ++t.dwFrontSnippets;
            t.bFrontSnippets = 1;
            m_bFrontSnippets = 1;
            if (reversible && s.Enable == 257) {
                word |= DOCPROC_BEFORE_DECISION;
                t.bFrontDecisionSnippets = 1;
                ++t.dwFrontDecisionSnippets;
            }
        }
        DOCS_LOG(MESS, "FRONT SNIPPETS %d, [%d of %d] ", int(t.dwFrontSnippets), int(t.dwFrontDecisionSnippets), int(all));
        m_bF1Franked = (p.ImagePropertiesFront1.Format & 0x10000u) != 0;
        m_bF2Franked = (p.ImagePropertiesFront2.Format & 0x10000u) != 0;
        if ((m_dwImageFormat[0] != 0 && !m_bF1Franked) || (m_dwImageFormat[1] != 0 && !m_bF2Franked))
            t.bFrontImageNotFranked = 1;
        m_bFrankedImage = m_bF1Franked || m_bF2Franked;
        t.bFrankedImage = m_bFrankedImage;
    }
    if (m_dwImageFormat[2] != 0 || m_dwImageFormat[3] != 0) {
        word |= DOCPROC_REAR_IMAGE;
        t.bRearImageRequested = 1;
        if (m_bTrueColor)
            word |= DOCPROC_REAR_TRUE_COLOR;
        unsigned int all = 0;
        for (const _SnippetProperties& s : p.SnippetProperties) {
            if (s.Enable == 0 || s.Front != 0)
                continue;
            ++all;
            ++t.dwRearSnippets;
            t.bRearSnippets = 1;
            m_bRearSnippets = 1;
            if (reversible && s.Enable == 257) {
                word |= DOCPROC_REAR_DECISION_SNIPPETS;
                t.bRearDecisionSnippets = 1;
                ++t.dwRearDecisionSnippets;
                m_bRearDecisionSnippets = 1;
            }
        }
        DOCS_LOG(MESS, "REAR SNIPPETS %d, [%d of %d] ", int(t.dwRearSnippets), int(t.dwRearDecisionSnippets), int(all));
    }
    m_bDecisionSnippets = t.bFrontDecisionSnippets || t.bRearDecisionSnippets;
    if (p.bMICREnable && m_bMicrOcr && (m_dwMaxPocket.load() == 2 || m_bDotrixEnabled) && !m_bDecisionSnippets &&
        !m_bDecisionImage)
        word |= DOCPROC_BEFORE_DECISION | DOCPROC_MICR_OCR;
    if (t.dwDecisionImages != 0)
        word |= DOCPROC_BEFORE_DECISION;
    if (m_bFrankedImage && m_bFrankingEnabled)
        word |= DOCPROC_BEFORE_DECISION | DOCPROC_FRANKED_IMAGE;
    if (frankingPerDocument()) {
        word |= DOCPROC_FRANKING_PER_DOC;
        if (p.bMICREnable && m_bMicrOcr)
            word |= DOCPROC_BEFORE_DECISION;
    }
    m_dwDocProcessing.store(word);
}

// ---- Records ---------------------------------------------------------------------------------------

bool SorterDevice::createNewDoc(unsigned int docId) {
    LOCK_DOCS();
    DOCS_LOG(CALL, "CreateNewDoc ID %u", docId);
    bool result = false;
    _docinfo* record = new (std::nothrow) _docinfo;
    if (record == nullptr) {
        DOCS_LOG(ERROR, "CreateNewDoc failed %u", docId);
    } else {
        std::memcpy(record, &m_DocTemplate, sizeof *record);
        record->dwID = docId;
        record->dwLength = m_dwDocLength;
        _ITEM_DATA item{docId, record};
        result = m_DocsList.AddTail(item);
        if (!result) {
            DOCS_LOG(ERROR, "CreateNewDoc failed %u", docId);
            delete record;
            record = nullptr;
        }
    }
    DOCS_LOG(MESS, "CreateNewDoc ID %u end (0x%08x)", docId, DocsPtr32(record));
    UNLOCK_DOCS();
    return result;
}

void SorterDevice::freeDocBuffers(_docinfo* record) {
    for (int i = 0; i < 5; ++i) {
        _DocImage& image = record->Images[i];
        if (image.pData != nullptr) {
            DOCS_LOG(MESS, "Feeding Kill Buffer %d 0x%08x %d", i, DocsPtr32(image.pData),
                     int(image.dwLength));
            cmnFree(image.pData);
            image.pData = nullptr;
            image.dwLength = 0;
        }
        _DocWorkImage& work = record->WorkImages[i];
        if (work.pData != nullptr) {
            DOCS_LOG(MESS, "Feeding Kill Buffer Tmp %u 0x%08x %u", unsigned(i), DocsPtr32(work.pData), work.dwSize);
            cmnFree(work.pData);
            std::memset(&work, 0, sizeof work);
        }
    }
    delete record;
}

void SorterDevice::killDocuments() {
    LOCK_DOCS();
    DOCS_LOG(CALL, "KillDocuments");
    _ITEM_DATA item{0, nullptr};
    while (m_DocsList.GetHead(&item)) {
        DOCS_LOG(MESS, "Kill ID %u", item.id);
        m_DocsList.RemoveHead();
        DOCS_LOG(MESS, "REMOVED HEAD FROM m_DocsList");
        if (item.data != nullptr)
            freeDocBuffers(static_cast<_docinfo*>(item.data));
    }
    m_DocsList.Reset();
    UNLOCK_DOCS();
}

bool SorterDevice::killDocument(unsigned int docId, _docinfo* record) {
    LOCK_DOCS();
    if (record == nullptr)
        findDoc(docId, &record);
    const bool removed = m_DocsList.RemoveItemFromID(docId);
    DOCS_LOG(MESS, "REMOVED ITEM FROM m_DocsList %d %d", int(docId), int(removed));
    // A record not listed under its id is not ours to free.
    if (record != nullptr && removed)
        freeDocBuffers(record);
    DOCS_LOG(MESS, "Kill ID %d (0x%08x,%d)", int(docId), DocsPtr32(record), int(removed));
    UNLOCK_DOCS();
    return removed;
}

// Records that a run which ended with a failed step left behind: freed once the worker threads have
// handed on what they held for them, under the document lock. As in the stop, only the steps in
// which no worker is at work count towards the bound.
void SorterDevice::freeLeftoverDocs() {
    if (m_DocsList.IsEmpty()) {
        m_DocsList.Reset();
        return;
    }
    for (int idle = 0; idle < 500 && pipelineHoldsMessages() && !m_pCommHub->isStopping(COMMHUB_USB_POLLING);) {
        cmnSleep(10);
        if (!pipelineAtWork())
            ++idle;
    }
    killDocuments();
}

bool SorterDevice::returnTransferCnt(unsigned int docId, unsigned long front, int* count, unsigned long* notFranked) {
    LOCK_DOCS();
    _docinfo* record = nullptr;
    bool result = false;
    if (!findDoc(docId, &record)) {
        signalOverloadCondition(kDocumentsSource, __LINE__, docId);
        DOCS_LOG(ERROR, "OVERLOAD ReturnTransferCnt (ID %u, F %u)", docId, unsigned(front));
    } else if (count == nullptr) {
        DOCS_LOG(ERROR, "ReturnTransferCnt invalid ptr (%p,%p)", static_cast<void*>(count), static_cast<void*>(notFranked));
    } else {
        *count = int(record->dwTransferCnt[front ? 0 : 1]);
        if (notFranked != nullptr)
            *notFranked = (unsigned long)record->bFrontImageNotFranked;
        result = true;
    }
    UNLOCK_DOCS();
    return result;
}

// ---- MICR hand-over --------------------------------------------------------------------------------

bool SorterDevice::micrTransfer() {
    if (!(m_dwDocProcessing.load() & DOCPROC_MICR) || !(m_dwSorterStatus.load() & kMicrReady))
        return true;
    bool result = true;
    LOCK_DOCS();
    const unsigned int started = cmnGetTickCount();
    setPollingNow();
    unsigned int blocks = 0;
    const bool vld = isPlus() && m_pConfig->isVLDEnabled();
    do {
        if (!getDataID(0, &m_dwMicrDocID, &blocks)) {
            reportException(kDocumentsSource, __LINE__, 303, 0);
            DOCS_LOG(ERROR, "MICR GetID and Size failed");
            result = false;
            break;
        }
        const unsigned int most = vld ? 256 : 192;
        if (blocks > most)
            blocks = most;
        const unsigned int size = blocks * 128;
        DOCS_LOG(MESS, "MICRTransfer ID %u Sz %u", m_dwMicrDocID, size);
        _docinfo* record = nullptr;
        if (!findDoc(m_dwMicrDocID, &record)) {
            signalOverloadCondition(kDocumentsSource, __LINE__, m_dwMicrDocID);
            DOCS_LOG(ERROR, "OVERLOAD : MICR ID %u", m_dwMicrDocID);
            break;
        }
        std::memset(m_MicrWaveform, 0, size);
        unsigned int moved = 0;
        if (!m_pUsbDevice->readMicrWaveform(1, m_MicrWaveform, vld ? 32768 : 24576, &moved)) {
            usbFailure("SorterDevice::readMicrWaveform: UsbDevice::readMicrWaveform failed");
            reportException(kDocumentsSource, __LINE__, 304, m_dwMicrDocID);
            DOCS_LOG(ERROR, "MICR ID %u USB Transfer failed (Sz %u)", m_dwMicrDocID, size);
            result = false;
            break;
        }
        m_pBufferManager->MICRBuffersAdd(m_MicrWaveform, size, m_dwMicrDocID);
        if (!micrProcessing(m_dwMicrDocID)) {
            m_dwMicrErrorDocID.store(m_dwMicrDocID);
            m_bMicrError.store(1);
        }
        const unsigned int font = m_DeviceParameters.nMICRFont;
        if (font < 3) {
            if (!postToBridge(kBridgeMicr, m_dwMicrDocID))
                DOCS_LOG(ERROR, "sendMessage failed");
            record->bMicrCompleted = 1;
        } else if (font < 9) {
            // The OCR merge is needed only for a line with a reject symbol, or when every document is forced.
            char line[200] = {};
            returnMICRCodeline(m_dwMicrDocID, line, sizeof line);
            const char reject = m_DeviceParameters.cRejectSymbol;
            const bool rejected = reject != '\0' && std::strchr(line, reject) != nullptr;
            if (!rejected && !m_pConfig->isForceMicrOcrEveryDocEnabled()) {
                DOCS_LOG(MESS, "Micr OCR not Requested ID %u, \"%s\"", m_dwMicrDocID, line);
                if (!postToBridge(kBridgeMicr, m_dwMicrDocID))
                    DOCS_LOG(ERROR, "sendMessage failed");
                record->bMicrCompleted = 1;
            } else {
                setMicrOcrFlag(m_dwMicrDocID, 1);
            }
        }
    } while (false);
    DOCS_LOG(MESS, "MICRTransfer ID %u end (%lld ms)", m_dwMicrDocID, (long long)(cmnGetTickCount() - started));
    UNLOCK_DOCS();
    return result;
}

// ---- Message bookkeeping ---------------------------------------------------------------------------

bool SorterDevice::setMessage(unsigned int docId, unsigned int message, unsigned long anyThread) {
    DOCS_LOG(CALL, "SetMessage(%u,%u,%u)", docId, message, unsigned(anyThread));
    if (anyThread == 0 && docId != 0) {
        unsigned int bridgeId = 0;
        int event = 0;
        bridgeDoc(&bridgeId, &event);
        if (bridgeId == 0 || bridgeId != docId) {
            DOCS_LOG(ERROR, "Feeding invalid Bridge ID %u", bridgeId);
            return false;
        }
    }
    LOCK_DOCS();
    _docinfo* record = nullptr;
    bool result = false;
    if (!findDoc(docId, &record)) {
        signalOverloadCondition(kDocumentsSource, __LINE__, docId);
        DOCS_LOG(ERROR, "Feeding OVERLOAD SetMessage ID %u", docId);
    } else if (message >= 14) {
        DOCS_LOG(ERROR, "Feeding invalid message");
    } else {
        if (record->bMsgSent[message])
            DOCS_LOG(MESS, "Message %u was already sent", message);
        record->bMsgSent[message] = 1;
        DOCS_LOG(EVENT, "Feeding Message %u sent", message);
        result = true;
    }
    UNLOCK_DOCS();
    return result;
}

bool SorterDevice::setMessageComplete(unsigned int docId, unsigned int message) {
    DOCS_LOG(CALL, "setMessageComplete(%u,%u)", docId, message);
    LOCK_DOCS();
    _docinfo* record = nullptr;
    bool result = false;
    if (!findDoc(docId, &record)) {
        signalOverloadCondition(kDocumentsSource, __LINE__, docId);
        DOCS_LOG(ERROR, "OVERLOAD setMessageComplete ID %d", int(docId));
    } else if (message == 4) {
        record->bItemOutputDone = 1;
        result = true;
    } else if (message == 5) {
        record->bInPocketReported = 1;
        result = true;
    } else if (message == 9) {
        record->bDocCompletedSent = 1;
        result = true;
    } else {
        signalOverloadCondition(kDocumentsSource, __LINE__, docId);
        DOCS_LOG(ERROR, "OVERLOAD setMessageComplete 0x%08x", message);
    }
    UNLOCK_DOCS();
    return result;
}

bool SorterDevice::getMessageComplete(unsigned int docId, unsigned int message, unsigned long* done) {
    DOCS_LOG(CALL, "getMessageComplete(%u,%u,0x%p)", docId, message, static_cast<void*>(done));
    LOCK_DOCS();
    _docinfo* record = nullptr;
    bool result = false;
    unsigned long long value = 0;
    if (!findDoc(docId, &record)) {
        signalOverloadCondition(kDocumentsSource, __LINE__, docId);
        DOCS_LOG(ERROR, "OVERLOAD getMessageComplete ID %d", int(docId));
    } else if (message == 4 || message == 5 || message == 9) {
        value = message == 4 ? record->bItemOutputDone : message == 5 ? record->bInPocketReported : record->bDocCompletedSent;
        result = true;
    } else {
        signalOverloadCondition(kDocumentsSource, __LINE__, docId);
        DOCS_LOG(ERROR, "OVERLOAD getMessageComplete 0x%08x", message);
    }
    UNLOCK_DOCS();
    if (result && done != nullptr)
        *done = (unsigned long)value;
    return result;
}

bool SorterDevice::isUpStreamCompleted(unsigned int docId) {
    DOCS_LOG(CALL, "IsUpStreamCompleted(%u)", docId);
    LOCK_DOCS();
    _docinfo* record = nullptr;
    bool result = false;
    if (!findDoc(docId, &record)) {
        signalOverloadCondition(kDocumentsSource, __LINE__, docId);
        DOCS_LOG(ERROR, "Feeding OVERLOAD UpStream ID %d", int(docId));
    } else if (!record->bUpStreamCompleted) {
        const _docinfo& d = *record;
        const bool holds = d.bMicrRequested == d.bMicrCompleted &&
                           d.bFrontDecisionSnippets == d.bFrontDecisionSnippetsCompleted &&
                           d.bRearDecisionSnippets == d.bRearDecisionSnippetsCompleted &&
                           (!d.bDecisionImageRequested ||
                            (d.bDecisionImageCompleted == d.bDecisionImageRequested && (d.bMsgSent[7] || d.bMsgSent[13])));
        if (holds) {
            record->bUpStreamCompleted = 1;
            if (!postToBridge(kBridgeSetItemOutput, docId))
                DOCS_LOG(ERROR, "sendMessage failed");
            DOCS_LOG(EVENT, "Feeding SET_ITEM_OUTPUT ID %u", docId);
            result = true;
        }
    }
    UNLOCK_DOCS();
    return result;
}

bool SorterDevice::getUpStreamCompletedStatus(unsigned int docId, unsigned long* completed) {
    DOCS_LOG(CALL, "GetUpStreamCompletedStatus(%u,0x%p)", docId, static_cast<void*>(completed));
    LOCK_DOCS();
    _docinfo* record = nullptr;
    if (!findDoc(docId, &record)) {
        signalOverloadCondition(kDocumentsSource, __LINE__, docId);
        DOCS_LOG(ERROR, "Feeding OVERLOAD UpStream status ID %d", int(docId));
    } else {
        if (completed != nullptr)
            *completed = (unsigned long)record->bUpStreamCompleted;
        DOCS_LOG(EVENT, "Feeding UpStream status %u", unsigned(record->bUpStreamCompleted));
    }
    UNLOCK_DOCS();
    return false;
}

bool SorterDevice::completeMICR(unsigned int docId) {
    DOCS_LOG(CALL, "completeMICR(%d)", int(docId));
    LOCK_DOCS();
    _docinfo* record = nullptr;
    const bool found = findDoc(docId, &record);
    if (found) {
        record->bMicrCompleted = 1;
    } else {
        signalOverloadCondition(kDocumentsSource, __LINE__, docId);
        DOCS_LOG(ERROR, "OVERLOAD completeMICR ID %d", int(docId));
    }
    UNLOCK_DOCS();
    return found;
}

bool SorterDevice::completeSnippets(unsigned int docId, unsigned long front) {
    DOCS_LOG(CALL, "CompleteSnippets(%u,%d)", docId, int(front));
    LOCK_DOCS();
    _docinfo* record = nullptr;
    const bool found = findDoc(docId, &record);
    bool decision = false;
    if (found) {
        if (front) {
            record->bFrontDecisionSnippetsCompleted = record->bFrontDecisionSnippets;
            record->bFrontSnippetsCompleted = record->bFrontSnippets;
            decision = record->bFrontDecisionSnippets != 0;
        } else {
            record->bRearDecisionSnippetsCompleted = record->bRearDecisionSnippets;
            record->bRearSnippetsCompleted = record->bRearSnippets;
            decision = record->bRearDecisionSnippets != 0;
        }
    } else {
        signalOverloadCondition(kDocumentsSource, __LINE__, docId);
        DOCS_LOG(ERROR, "OVERLOAD CompleteSnippets ID %d", int(docId));
    }
    UNLOCK_DOCS();
    if (decision)
        isUpStreamCompleted(docId);
    return found;
}

bool SorterDevice::completeCompressedImage(unsigned int docId, unsigned long front) {
    DOCS_LOG(CALL, "CompleteCompressedImage(%u,%u)", docId, unsigned(front));
    LOCK_DOCS();
    _docinfo* record = nullptr;
    const bool found = findDoc(docId, &record);
    bool decision = false;
    bool given = false, done = false;
    if (found) {
        _docinfo& d = *record;
        const bool wasComplete = d.bFrontImageRequested == d.bFrontImageCompleted &&
                                 d.bRearImageRequested == d.bRearImageCompleted;
        d.dwDecisionImagesDone = d.dwDecisionImages;
        d.bDecisionImageCompleted = d.bDecisionImageRequested;
        if (front)
            d.dwFrontImagesDone = d.dwFrontFormats;
        else
            d.dwRearImagesDone = d.dwRearFormats;
        // No images message follows a side given up, nor the other side whose images are already
        // made: both count as complete, so the document can still be completed.
        if (d.dwFrontImagesDone >= d.dwFrontFormats)
            d.bFrontImageCompleted = d.bFrontImageRequested;
        if (d.dwRearImagesDone >= d.dwRearFormats)
            d.bRearImageCompleted = d.bRearImageRequested;
        decision = d.bDecisionImageRequested != 0;
        given = !wasComplete && d.bFrontImageRequested == d.bFrontImageCompleted &&
                d.bRearImageRequested == d.bRearImageCompleted;
        done = given && takeGivenUpCompletion(d);
    } else {
        signalOverloadCondition(kDocumentsSource, __LINE__, docId);
        DOCS_LOG(ERROR, "OVERLOAD CompleteCompressedImage ID %d", int(docId));
    }
    if (given)
        DOCS_LOG(MESS, "Images given up ID %u: complete", docId);
    UNLOCK_DOCS();
    if (decision) {
        setMessage(docId, 7, 1);
        isUpStreamCompleted(docId);
    }
    if (done) {
        DOCS_LOG(MESS, "Document Complete after its images were given up ID %u", docId);
        if (!postToBridge(kBridgeDocumentDone, docId))
            DOCS_LOG(ERROR, "sendMessage failed");
    }
    return found;
}

// Under the document lock, in the same holding that made the images complete. The bridge checks a
// document after its in-pocket report and after its images message; a document whose images are
// given up has no images message, so when its report was handled first the completion is taken
// here. It waits for the report itself (message 5) and WMPAR_SORTER_SET_ITEM_OUTPUT (message 4),
// so that WMPAR_DOC_COMPLETED follows both.
bool SorterDevice::takeGivenUpCompletion(_docinfo& d) {
    if (!AllPartsDone(d) || d.bItemOutputDone == 0 || d.bInPocketReported == 0 || d.bDocCompletedSent != 0)
        return false;
    d.bDocCompletedSent = 1;
    return true;
}

bool SorterDevice::setCompImageComplete(unsigned int docId, unsigned long front) {
    DOCS_LOG(CALL, "SetCompImageComplete(%u,%d)", docId, int(front));
    LOCK_DOCS();
    _docinfo* record = nullptr;
    const bool found = findDoc(docId, &record);
    if (found) {
        if (front && record->bFrontImageRequested)
            record->bFrontImageCompleted = 1;
        else if (!front && record->bRearImageRequested)
            record->bRearImageCompleted = 1;
    } else {
        signalOverloadCondition(kDocumentsSource, __LINE__, docId);
        DOCS_LOG(ERROR, "OVERLOAD : SetCompImageComplete ID %u", docId);
    }
    UNLOCK_DOCS();
    return found;
}

bool SorterDevice::areSnippetsComplete(unsigned int docId, unsigned long front) {
    DOCS_LOG(CALL, "AreSnippetsComplete(%u,%d)", docId, int(front));
    LOCK_DOCS();
    _docinfo* record = nullptr;
    bool result = false;
    if (findDoc(docId, &record)) {
        result = (front ? record->bFrontSnippetsCompleted : record->bRearSnippetsCompleted) != 0;
    } else {
        signalOverloadCondition(kDocumentsSource, __LINE__, docId);
        DOCS_LOG(ERROR, "OVERLOAD AreSnippetsComplete ID %u", docId);
    }
    UNLOCK_DOCS();
    return result;
}

bool SorterDevice::isDocCompleted(_docinfo* copy, unsigned int docId) {
    DOCS_LOG(MESS, "IsDocCompleted(%u,0x%08x)", docId, DocsPtr32(copy));
    _docinfo local;
    _docinfo* target = copy != nullptr ? copy : &local;
    LOCK_DOCS();
    bool result = false;
    bool have = true;
    if (docId != 0) {
        _docinfo* record = nullptr;
        if (findDoc(docId, &record)) {
            std::memcpy(target, record, sizeof *target);
        } else {
            have = false;
            signalOverloadCondition(kDocumentsSource, __LINE__, docId);
            DOCS_LOG(ERROR, "OVERLOAD : IsDocCompleted ID %u", docId);
        }
    } else if (copy == nullptr) {
        have = false;
    }
    if (have) {
        result = AllPartsDone(*target);
    }
    UNLOCK_DOCS();
    return result;
}

bool SorterDevice::nullifyImagePointers(unsigned int docId) {
    LOCK_DOCS();
    DOCS_LOG(MESS, "NullifyImagePointers(%u)", docId);
    if (docId == 0) {
        DOCS_LOG(ERROR, "NullifyImagePointers Invalid params");
        UNLOCK_DOCS();
        return false;
    }
    _ITEM_DATA item{0, nullptr};
    if (!m_DocsList.GetItemFromID(docId, &item) || item.data == nullptr) {
        const bool listed = item.id == docId;
        UNLOCK_DOCS();
        signalOverloadCondition(kDocumentsSource, __LINE__, docId);
        if (listed)
            DOCS_LOG(ERROR, "OVERLOAD NullifyImagePointers (0x%08x)", 0u);
        else
            DOCS_LOG(ERROR, "OVERLOAD NullifyImagePointers ID %d", int(docId));
        return false;
    }
    // The receiver has its own copies of what was handed over: the document's are let go.
    _docinfo* record = static_cast<_docinfo*>(item.data);
    const _ImageProperties* properties[4] = {&m_DeviceParameters.ImagePropertiesFront1,
                                             &m_DeviceParameters.ImagePropertiesFront2,
                                             &m_DeviceParameters.ImagePropertiesRear1,
                                             &m_DeviceParameters.ImagePropertiesRear2};
    for (int i = 0; i < 5; ++i) {
        if (i < 4) {
            const unsigned int code = properties[i]->Format & 0xFFFFu;
            const bool bitmap = code == 3 || code == 4 || code == 5 || code == 10;
            if (properties[i]->Paging == 1 && !bitmap)
                continue;
            const bool finished = code == 2 || code == 6 || code == 11 || code == 17 || code == 19 ||
                                  code == 23 || code == 24 || code == 25;
            if (finished) {
                cmnFree(record->WorkImages[i].pData);
                std::memset(&record->WorkImages[i], 0, sizeof record->WorkImages[i]);
            }
        }
        cmnFree(record->Images[i].pData);
        record->Images[i].pData = nullptr;
        record->Images[i].dwLength = 0;
    }
    UNLOCK_DOCS();
    return true;
}

// ---- Pocket choice and document length ---------------------------------------------------------

bool SorterDevice::assignPocket(unsigned int docId, unsigned int pocket) {
    DOCS_LOG(CALL, "AssignPocket(%u,%d)", docId, int(pocket));
    if (docId == 0 || pocket == 0)
        return false;
    LOCK_DOCS();
    bool result = false;
    _ITEM_DATA item{0, nullptr};
    if (!m_DocsList.GetItemFromID(docId, &item)) {
        signalOverloadCondition(kDocumentsSource, __LINE__, docId);
        DOCS_LOG(ERROR, "Feeding OVERLOAD AssignPocket ID %d", int(docId));
    } else if (item.data == nullptr) {
        signalOverloadCondition(kDocumentsSource, __LINE__, docId);
        DOCS_LOG(ERROR, "Feeding OVERLOAD AssignPocket ID %d 0x%08x", int(docId), 0u);
    } else {
        _docinfo* record = static_cast<_docinfo*>(item.data);
        if (record->dwPocket == 0) {
            record->dwPocket = pocket;
            record->bPocketAssigned = 1;
            result = true;
        } else {
            DOCS_LOG(ERROR, "Feeding ID %u Pocket already assigned (%d,%d)", docId, int(record->dwPocket), int(pocket));
        }
    }
    UNLOCK_DOCS();
    return result;
}

bool SorterDevice::setPocketData(unsigned int docId, unsigned char pocket) {
    DOCS_LOG(CALL, "SetPocketData(%d,%d)", int(docId), int(pocket));
    unsigned int bridgeId = 0;
    int event = 0;
    bridgeDoc(&bridgeId, &event);
    const unsigned int highest = m_dwMaxPocket.load();
    bool valid = false;
    bool assigned = false;
    if (event != 3 && event != 5 && event != 6 && event != 7) {
        DOCS_LOG(ERROR, "POCKET Invalid Bridge Event (%d)", event);
    } else if (bridgeId == 0 || bridgeId != docId) {
        DOCS_LOG(ERROR, "POCKET Invalid Bridge ID %u,%u", bridgeId, docId);
    } else {
        const unsigned char forced = m_byDestPocketOverride.load();
        if (forced != 0 && forced <= highest)
            pocket = forced;
        if (docId == 0 || pocket == 0 || pocket > highest) {
            DOCS_LOG(ERROR, "Invalid pocket data");
        } else if (assignPocket(docId, pocket)) {
            m_dwPocketDocID.store(docId);
            m_byAppPocket.store(pocket);
            m_bPocketSet.store(1, std::memory_order_release);
            valid = assigned = true;
        } else {
            DOCS_LOG(ERROR, "AssignPocket failed");
        }
    }
    if (!valid) {
        const bool highRate = highest != 2 && m_dwCurrentDPM.load() > m_dwSpeedThreshold.load() && !isDotrixDecision() &&
                              !m_bFrankedImage && !frankingPerDocument() && !m_bDecisionImage;
        if (!highRate) {
            if (assignPocket(docId, 1)) {
                m_dwPocketDocID.store(docId);
                m_byAppPocket.store(1);
                m_bPocketSet.store(1, std::memory_order_release);
            } else {
                DOCS_LOG(ERROR, "AssignPocket failed");
            }
            reportException(kDocumentsSource, __LINE__, 301, docId);
        }
    }
    DOCS_LOG(MESS, "-- time:%u called setPocketData m_bPocketSet:%d", cmnGetTickCount(), int(m_bPocketSet.load()));
    return assigned;
}

bool SorterDevice::returnDocumentLength(unsigned int docId, unsigned int* length) {
    DOCS_LOG(CALL, "ReturnDocumentLength(%u,0x%08x)", docId, DocsPtr32(length));
    unsigned int bridgeId = 0;
    int event = 0;
    bridgeDoc(&bridgeId, &event);
    if (event != 2 && event != 3 && event != 7) {
        DOCS_LOG(ERROR, "Feeding invalid Bridge Event (%d)", event);
        return false;
    }
    if (bridgeId == 0 || bridgeId != docId) {
        DOCS_LOG(ERROR, "Feeding invalid Bridge CurrentID=%d dwDocID=%d", int(bridgeId), int(docId));
        return false;
    }
    if (length == nullptr)
        return false;
    LOCK_DOCS();
    _docinfo* record = nullptr;
    const bool found = findDoc(docId, &record);
    if (found) {
        *length = record->dwLength;
    } else {
        signalOverloadCondition(kDocumentsSource, __LINE__, docId);
        DOCS_LOG(ERROR, "Feeding OVERLOAD ReturnDocumentLength ID %u", docId);
    }
    UNLOCK_DOCS();
    return found;
}

} // namespace SXEngine
