// The feeding state machine of one Scryon X, the start and stop of a run, and the commands it sends.

#include "SorterDevice.h"

#include "BufferManager.h"
#include "CommHub.h"
#include "DeviceThreads.h"
#include "EventLog.h"
#include "PipelineSupport.h"
#include "SxConfigurationData.h"
#include "TolvanPlatform.h"
#include "UsbDeviceMac.h"

#include <cstdio>
#include <cstring>

namespace SXEngine {

namespace {
constexpr const char* kFeedingSource = "source/sorterdevice.cpp";

constexpr unsigned int kTrackBusy = 0x00000001u;
constexpr unsigned int kFrontReady = 0x00000008u;
constexpr unsigned int kDocFed = 0x00000010u;
constexpr unsigned int kDocInPocket = 0x00000020u;
constexpr unsigned int kLengthReady = 0x00000040u;
constexpr unsigned int kRearReady = 0x00000080u;
constexpr unsigned int kSorterErrorPending = 0x00000100u;
constexpr unsigned int kCommFailure = 0x00000200u;
constexpr unsigned int kFeedingHalted = 0x00000400u;
constexpr unsigned int kCoverOpen = 0x00000800u;
constexpr unsigned int kFrankingFailed = 0x00001000u;
constexpr unsigned int kFrankedPocketReady = 0x00080000u;
constexpr unsigned int kFeederLimitExempt = 0x00400000u;
constexpr unsigned int kFeederDocuments = 0x01000000u;
constexpr unsigned int kStandby = 0x04000000u;
constexpr unsigned int kWaitingForPocket = 0x08000000u;
constexpr unsigned int kPocketFull = 0x20000000u;

constexpr unsigned int kStopSteps = 500;
constexpr unsigned int kStopStepMs = 50;
constexpr unsigned int kFeedDoneSteps = 1000;

// Hub events.
constexpr int kBridgeNewDocument = 2;
constexpr int kBridgeInPocket = 8;

const char* const kStateTexts[] = {
    "FEED_STATE_IDLE",
    "FEED_STATE_WAIT_SET_POCKET",
    "FEED_STATE_START_FEEDING",
    "FEED_STATE_STOP_FEEDING",
    "FEED_STATE_FEED_DOC",
    "FEED_STATE_WAIT_FEED_DONE",
    nullptr,
    nullptr,
    "FEED_STATE_WAIT_FEEDER",
    "FEED_STATE_DELAY_HAND_DROP",
    "FEED_STATE_WAIT_IMAGE_TRANSFER_COMPLETE",
    "FEED_STATE_CHECK_FEEDING",
    "FEED_STATE_WAIT_PRINTER",
    "FEED_STATE_WAIT_FEEDER_EMPTY",
    "FEED_STATE_WAIT_POCKET_RESTART",
    "FEED_STATE_WAIT_PRINTER_RESTART",
    "FEED_STATE_FEED_PAUSE",
    "FEED_STATE_WAIT_FRANKING",
};

unsigned int FeedCode16(unsigned int format) { return format & 0xFFFFu; }

unsigned int ConfigFeedingDelay(const PublishedSxConfiguration& c) {
    const unsigned int v = c->getFeedingDelay();
    return v > 120 ? 0 : v;
}
unsigned int ConfigFeedAttempts(const PublishedSxConfiguration& c) {
    const unsigned int v = c->getFeedAttemptsCnt();
    return v > 10 ? 1 : v;
}
unsigned int ConfigFeedAttemptDelay(const PublishedSxConfiguration& c) {
    const unsigned int v = c->getFeedAttemptDly();
    return v < 100 || v > 5000 ? 500 : v;
}
unsigned int ConfigFeederLimitType(const PublishedSxConfiguration& c) {
    const unsigned int v = c->getFeederLimitType();
    return v > 1 ? 0 : v;
}
} // namespace

#define FEED_LOG(kind, ...) addEntry(kFeedingSource, __LINE__, kind, __VA_ARGS__)
#define LOCK_FEED_DOCS() lockThreads(kFeedingSource, __LINE__)
#define UNLOCK_FEED_DOCS() unlockThreads(kFeedingSource, __LINE__)

// A decision that has not come within its bound never will: the document goes to pocket 1 with
// exception 301, as an invalid choice does. False while the wait goes on.
bool SorterDevice::takeMissingPocketDecision() {
    const unsigned int waited = cmnGetTickCount() - m_dwWaitPocketTick;
    if (waited < static_cast<unsigned long long>(m_dwPocketDecisionBound) * unsigned(tolvan::TimeScale()))
        return false;
    const unsigned int docId = m_dwCurrentDocID;
    unsigned int pocket = 0;
    LOCK_FEED_DOCS();
    _docinfo* record = nullptr;
    if (findDoc(docId, &record)) {
        pocket = record->dwPocket;
        if (pocket == 0) {
            record->dwPocket = 1;
            record->bPocketAssigned = 1;
        }
    }
    UNLOCK_FEED_DOCS();
    m_dwPocketDocID.store(docId);
    if (pocket != 0) { // chosen in the same instant
        m_byAppPocket.store((unsigned char)pocket);
        return true;
    }
    FEED_LOG(ERROR, "Feeding ID %u no pocket decision within %u ms", docId, m_dwPocketDecisionBound);
    m_byAppPocket.store(1);
    reportException(kFeedingSource, __LINE__, 301, docId);
    return true;
}

// ---- States -------------------------------------------------------------------------------------

void SorterDevice::getFeedingStateString(FeedingState state, char* text) {
    if (text == nullptr)
        return;
    const char* name = unsigned(state) <= FEED_STATE_WAIT_FRANKING ? kStateTexts[state] : nullptr;
    std::snprintf(text, 256, "%s", name != nullptr ? name : "UNKNOWN FEEDING STATE");
}

void SorterDevice::setFeedingState(FeedingState next, unsigned int) {
    const unsigned int now = cmnGetTickCount();
    if (unsigned(next) > FEED_STATE_WAIT_FRANKING) {
        FEED_LOG(ERROR, "FEEDING STATE OUT OF RANGE");
    } else {
        const FeedingState current = getFeedingState();
        getFeedingStateString(current, m_szFeedingState);
        getFeedingStateString(next, m_szNextFeedingState);
        if (current == FEED_STATE_WAIT_SET_POCKET)
            FEED_LOG(MESS, "-- time:%u wait for SET POCKET %u ms", now, now - m_dwWaitPocketTick);
        m_FeedingState.store(next);
        switch (unsigned(next)) {
        case FEED_STATE_WAIT_SET_POCKET:
            m_dwWaitPocketTick = now;
            break;
        case FEED_STATE_STOP_FEEDING:
            m_dwStopFeedingTimeout = kStopSteps;
            m_dwTrackBusyTick = 0;
            break;
        case FEED_STATE_WAIT_FEED_DONE:
            m_dwFeedDoneCount = kFeedDoneSteps;
            break;
        case FEED_STATE_WAIT_FEEDER:
            m_dwHandDropWait = m_HandDropDly.load() * 5;
            m_dwWaitFeederTick = now;
            setPollingPeriod(5);
            resetFeederLimitCounter();
            break;
        case FEED_STATE_FEED_PAUSE:
            m_dwFeedPauseTick = now;
            break;
        case 6:
        case 7:
            FEED_LOG(ERROR, "UNKNOWN FEEDING STATE");
            m_FeedingState.store(FEED_STATE_IDLE);
            break;
        default:
            break;
        }
    }
    FEED_LOG(CALL, "time:%u SetFeedingState( <%s>\t->\t<%s> )", now, m_szFeedingState, m_szNextFeedingState);
}

void SorterDevice::setNextStateBasedOnImg(FeedingState imageState, FeedingState noImageState,
                                          FeedingState colourState) {
    if (m_wUsbMaxPacketSize == 64) {
        const _DeviceParameters& p = m_DeviceParameters;
        const bool images = FeedCode16(p.ImagePropertiesFront1.Format) != 0 || FeedCode16(p.ImagePropertiesFront2.Format) != 0 ||
                            FeedCode16(p.ImagePropertiesRear1.Format) != 0 || FeedCode16(p.ImagePropertiesRear2.Format) != 0;
        setFeedingState(images ? imageState : noImageState);
    } else if (m_wUsbMaxPacketSize == 512) {
        setFeedingState(m_bTrueColor ? imageState : colourState);
    }
}

bool SorterDevice::isDotrixDecision() const {
    return m_bDotrixEnabled && (m_bDecisionSnippets || m_bMicrOcr);
}

bool SorterDevice::pocketFirst() const {
    return m_dwMaxPocket.load() == 2 || m_dwCurrentDPM.load() <= m_dwSpeedThreshold.load() || isDotrixDecision() ||
           m_bFrankedImage || m_bDecisionImage;
}

bool SorterDevice::pocketCommandNeeded() const {
    return m_dwMaxPocket.load() == 2 || isDotrixDecision() || m_bFrankedImage || frankingPerDocument() ||
           m_bDecisionImage;
}

void SorterDevice::setNextStateAfterPrinterWait() {
    if (m_dwDocsFed == 0) {
        setFeedingState(FEED_STATE_CHECK_FEEDING);
    } else if (frankingPerDocument()) {
        setFeedingState(FEED_STATE_WAIT_FRANKING);
    } else if (pocketFirst()) {
        setFeedingState(FEED_STATE_WAIT_SET_POCKET);
        FEED_LOG(MESS, "Feeding WAIT POCKET PRT");
    } else {
        setNextStateBasedOnImg(FEED_STATE_WAIT_IMAGE_TRANSFER_COMPLETE, FEED_STATE_CHECK_FEEDING,
                               FEED_STATE_CHECK_FEEDING);
    }
}

// ---- Scanner commands -----------------------------------------------------------------------------

bool SorterDevice::feedDocument(unsigned int docId, unsigned short flags16, unsigned char pocket, unsigned int reserved,
                                unsigned char reserved2, unsigned char option, unsigned int flags32,
                                unsigned long plusModel) {
    FEED_LOG(CALL, "FeedDocument(%d,%d,%d,%d,%d,%d,0x%08X)", int(docId), int(flags16), int(pocket), int(reserved),
            int(reserved2), int(option), flags32);
#ifdef PELLIX_HOP_TIMES
    pellixhops::Mark(pellixhops::EngineFeedOut, 0);
#endif
    if (!m_pUsbDevice->feedDocument(docId, flags16, pocket, reserved, reserved2, option, flags32, plusModel)) {
        usbFailure("SorterDevice::feedDocument: UsbDevice::feedDocument failed");
        return false;
    }
    return true;
}

bool SorterDevice::setPocket(unsigned int docId, unsigned char pocket) {
    FEED_LOG(CALL, "SetPocket(%u,%u)", docId, unsigned(pocket));
    if (!m_pUsbDevice->setPocket(docId, pocket)) {
        usbFailure("SorterDevice::setPocket: UsbDevice::setPocket failed");
        return false;
    }
    return true;
}

bool SorterDevice::readDocumentLength(unsigned int docId, unsigned int* lengthMm) {
    FEED_LOG(CALL, "ReadDocumentLength(%d,0x%08x)", int(docId), unsigned(reinterpret_cast<uintptr_t>(lengthMm)));
    if (lengthMm == nullptr || !m_pUsbDevice->readDocumentLength(docId, lengthMm)) {
        usbFailure("SorterDevice::readDocumentLength: UsbDevice::readDocumentLength failed");
        return false;
    }
    return true;
}

bool SorterDevice::getInPocketID(unsigned int* docId) {
    FEED_LOG(CALL, "GetInPocketID(0x%08x)", unsigned(reinterpret_cast<uintptr_t>(docId)));
    if (docId == nullptr || !m_pUsbDevice->getInPocketID(docId)) {
        usbFailure("SorterDevice::getInPocketID: UsbDevice::getInPocketID failed");
        return false;
    }
    return true;
}

bool SorterDevice::getDataID(unsigned char kind, unsigned int* docId, unsigned int* size) {
    FEED_LOG(CALL, "GetDataID(%d,0x%08x,0x%08x)", int(kind), unsigned(reinterpret_cast<uintptr_t>(docId)),
            unsigned(reinterpret_cast<uintptr_t>(size)));
    if (docId == nullptr) {
        FEED_LOG(ERROR, "Invalid ID 0x%08x", 0u);
        return false;
    }
    if (!m_pUsbDevice->getDataID(kind, docId, size)) {
        usbFailure("SorterDevice::getDataID: UsbDevice::getDataID failed");
        return false;
    }
    return true;
}

// ---- The step -------------------------------------------------------------------------------------

bool SorterDevice::feeding() {
    const unsigned int previous = m_dwSorterStatus.load();
    const unsigned int started = cmnGetTickCount();
    if (!readSorterStatus()) {
        FEED_LOG(ERROR, "Feeding ReadSorterStatus failed %u", m_dwStatusReadCount);
        return false;
    }
    const unsigned int status = m_dwSorterStatus.load();
    const unsigned int took = cmnGetTickCount() - started;
    if (status != previous)
        FEED_LOG(MESS, "Feeding Status=0x%08x (%lld ms) %u", status, (long long)took, m_dwStatusReadCount);
    if (int(took) > getPollingPeriod())
        setPollingNow();
    return feedingStep(status);
}

bool SorterDevice::feedingStep(unsigned int status) {
    // An overload seen on another thread: the stop is taken here, where the state is written.
    if (m_bOverloadRequested.exchange(0) != 0 && getFeedingState() != FEED_STATE_STOP_FEEDING)
        setFeedingState(FEED_STATE_STOP_FEEDING);

    // Scanner events.
    if (status & kSorterErrorPending) {
        m_bTrackJammed.store(1);
        setFeedingState(FEED_STATE_STOP_FEEDING);
        reportException(kFeedingSource, __LINE__, 293, m_dwCurrentDocID);
    } else if (status & kCommFailure) {
        reportException(kFeedingSource, __LINE__, 294, 0);
        return false;
    } else if (status & (kCoverOpen | kStandby)) {
        reportException(kFeedingSource, __LINE__, (status & kCoverOpen) ? 297 : 319, 0);
        setFeedingState(FEED_STATE_STOP_FEEDING);
        if (m_dwDocsFed != 0 && !m_DocsList.IsEmpty())
            m_bTrackJammed.store(1);
    } else if (status & kFeedingHalted) {
        if (!(status & kFeederDocuments) && m_DeviceParameters.nFeedingMode != 0) {
            setFeedingState(FEED_STATE_WAIT_FEEDER);
        } else {
            if (!readSorterError()) {
                reportException(kFeedingSource, __LINE__, 310, 0);
                return false;
            }
            const unsigned int error = m_dwSorterError.load();
            const unsigned int b1 = (error >> 8) & 0xFF, b2 = (error >> 16) & 0xFF, b3 = error >> 24;
            if (b3 != 4) {
                reportException(kFeedingSource, __LINE__, 287, 0);
                return false;
            }
            if (b2 == 2) {
                if (b1 == 3)
                    m_bFeederStop = 1;
            } else if (b2 == 4 && b1 == 6) {
                m_bPocketFull = 1;
                return true;
            } else {
                reportException(kFeedingSource, __LINE__, 287, 0);
                return false;
            }
        }
    }
    if (status & kFrankingFailed) {
        m_bFrankingFailed = 1;
        FEED_LOG(ERROR, "Feeding Franking failed detected");
    }
    if (status & kWaitingForPocket) {
        if (!m_bWaitingForPocket)
            FEED_LOG(MESS, "Feeding Device Waiting for pocket");
        m_bWaitingForPocket = 1;
    } else {
        if (m_bWaitingForPocket)
            FEED_LOG(MESS, "Feeding Device not Waiting for pocket");
        m_bWaitingForPocket = 0;
    }
    if (status & kFrankedPocketReady)
        m_bFrankedPocketReady = 1;

    // Pending errors.
    if (m_bImageError.load() || m_bMicrError.load()) {
        const FeedingState state = getFeedingState();
        if (state == FEED_STATE_WAIT_PRINTER) {
            if (!m_bDotrixEnabled)
                setFeedingState(FEED_STATE_STOP_FEEDING);
        } else if (state != FEED_STATE_WAIT_SET_POCKET && state != FEED_STATE_STOP_FEEDING &&
                   state != FEED_STATE_WAIT_FEED_DONE) {
            if (m_bMicrError.load()) {
                reportException(kFeedingSource, __LINE__, 307, m_dwMicrErrorDocID.load());
                FEED_LOG(ERROR, "MICR Exception ID %u", m_dwMicrErrorDocID.load());
            }
            setFeedingState(FEED_STATE_STOP_FEEDING);
        }
    }
    if (m_bOverloadRequested.exchange(0) != 0 && getFeedingState() != FEED_STATE_STOP_FEEDING)
        setFeedingState(FEED_STATE_STOP_FEEDING);

    runStateHandler(status);
    if (m_bFeedStepFailed) {
        m_bFeedStepFailed = false;
        return false;
    }

    // Document data.
    if (status & kLengthReady) {
        setPollingNow();
        const unsigned int started = cmnGetTickCount();
        m_dwDocLength = 0;
        if (!readDocumentLength(m_dwCurrentDocID, &m_dwDocLength)) {
            reportException(kFeedingSource, __LINE__, 302, 0);
            return false;
        }
        LOCK_FEED_DOCS();
        _docinfo* record = nullptr;
        if (findDoc(m_dwCurrentDocID, &record)) {
            record->dwLength = m_dwDocLength;
            FEED_LOG(MESS, "DocLen ID %u", m_dwCurrentDocID);
            isUpStreamCompleted(m_dwCurrentDocID);
        } else {
            signalOverloadCondition(kFeedingSource, __LINE__, m_dwCurrentDocID);
            FEED_LOG(ERROR, "OVERLOAD : DocLen ID %u", m_dwCurrentDocID);
        }
        UNLOCK_FEED_DOCS();
        FEED_LOG(MESS, "Length ID %u is %u mm (%lld ms)", m_dwCurrentDocID, m_dwDocLength,
                (long long)(cmnGetTickCount() - started));
    }
    if (!micrTransfer())
        return false;
    if (status & kDocInPocket) {
        unsigned int id = 0;
        if (!getInPocketID(&id)) {
            reportException(kFeedingSource, __LINE__, 298, 0);
            return false;
        }
        m_dwInPocketDocID = id;
        LOCK_FEED_DOCS();
        _docinfo* record = nullptr;
        if (findDoc(id, &record)) {
            record->bInPocket = 1;
            FEED_LOG(MESS, "InPocket ID %u", id);
        } else {
            signalOverloadCondition(kFeedingSource, __LINE__, id);
            FEED_LOG(ERROR, "OVERLOAD : InPocket ID %u", id);
        }
        UNLOCK_FEED_DOCS();
        if (!postToBridge(kBridgeInPocket, id))
            FEED_LOG(ERROR, "sendMessage failed");
    }
    const unsigned int processing = m_dwDocProcessing.load();
    if ((processing & DOCPROC_FRONT_IMAGE) && (status & kFrontReady)) {
        if (!getDataID(1, &m_dwTransferDocID, nullptr)) {
            reportException(kFeedingSource, __LINE__, 302, 0);
            return false;
        }
        int count = 0;
        returnTransferCnt(m_dwTransferDocID, 1, &count, nullptr);
        if (m_bFrankedImage && count >= 1)
            FEED_LOG(MESS, "Feeding Franked image ready ID %u", m_dwTransferDocID);
        if (!(m_bTrueColor && (processing & DOCPROC_REAR_IMAGE))) {
            const unsigned long long side = 1;
            if (m_pCommHub == nullptr ||
                !m_pCommHub->sendMessage(COMMHUB_TRANSFER, TRANSFER_IMAGE_EVENT, m_dwTransferDocID, &side, sizeof side))
                FEED_LOG(ERROR, "sendMessage failed");
            if (m_dwFrontTransfersExpected != 0)
                --m_dwFrontTransfersExpected;
            FEED_LOG(EVENT, "Feeding: TRASF ID %u Front (0x%08x, %d)", m_dwTransferDocID, status,
                    int(m_dwFrontTransfersExpected));
        }
    }
    if ((processing & DOCPROC_REAR_IMAGE) && (status & kRearReady)) {
        if (!getDataID(2, &m_dwTransferDocID, nullptr)) {
            reportException(kFeedingSource, __LINE__, 302, 0);
            return false;
        }
        const unsigned long long side = 0;
        if (m_pCommHub == nullptr ||
            !m_pCommHub->sendMessage(COMMHUB_TRANSFER, TRANSFER_IMAGE_EVENT, m_dwTransferDocID, &side, sizeof side))
            FEED_LOG(ERROR, "sendMessage failed");
        if (m_dwRearTransfersExpected != 0)
            --m_dwRearTransfersExpected;
        FEED_LOG(EVENT, "Feeding: TRASF ID %u Rear (0x%08x, %d)", m_dwTransferDocID, status,
                int(m_dwRearTransfersExpected));
    }
    return true;
}

void SorterDevice::runStateHandler(unsigned int status) {
    const _DeviceParameters& p = m_DeviceParameters;
    const unsigned int processing = m_dwDocProcessing.load();
    const bool anyImage = (processing & (DOCPROC_FRONT_IMAGE | DOCPROC_REAR_IMAGE)) != 0;
    switch (getFeedingState()) {
    case FEED_STATE_START_FEEDING:
        setDocProcessing();
        frankingAtStart();
        m_bFrankedPocketReady = 0;
        m_bPocketSet.store(0);
        m_dwCurrentDocID = 0;
        m_dwDocLength = 0;
        m_dwInPocketDocID = 0;
        m_bImageTransferDone.store(0);
        m_bFeederStop = 0;
        m_bPocketFull = 0;
        m_byPocket = 1;
        m_dwPocketDecisionBound = PocketDecisionTimeout();
        freeLeftoverDocs();
        agpWarmingForRun((m_dwDocProcessing.load() & DOCPROC_PRINTER) != 0);
        if (m_bPrinterEnabled && !m_bDotrixEnabled)
            setFeedingState(FEED_STATE_WAIT_PRINTER);
        else
            setFeedingState(FEED_STATE_CHECK_FEEDING);
        break;

    case FEED_STATE_CHECK_FEEDING: {
        if (status & kPocketFull) {
            reportException(kFeedingSource, __LINE__, 296, 0);
            FEED_LOG(MESS, "Feeding Full Pocket detected");
        }
        if (m_bFrankingFailed) {
            m_bFrankingFailed = 0;
            reportException(kFeedingSource, __LINE__, 339, 0);
        }
        if (m_dwDocsFed != 0) {
            const unsigned int limit = m_FeederLimit.load();
            if (limit != 0 && m_dwFeederLimitCount >= limit) {
                LOCK_FEED_DOCS();
                _docinfo* record = nullptr;
                const bool found = findDoc(m_dwCurrentDocID, &record);
                const unsigned int length = found ? record->dwLength : 0;
                UNLOCK_FEED_DOCS();
                if (found && length == 0) {
                    FEED_LOG(MESS, "Wait for ID %u len to check feeder limit", m_dwCurrentDocID);
                    return;
                }
                if (!found)
                    FEED_LOG(MESS, "Feeder limit ID %u not found", m_dwCurrentDocID);
                FEED_LOG(MESS, "Feeder Limit: CHECK");
                if ((status & kFeederDocuments) && !(status & kFeederLimitExempt)) {
                    m_bFeederLimitWait.store(1);
                    m_FeedingState.store(FEED_STATE_WAIT_FEEDER_EMPTY);
                    if (ConfigFeederLimitType(m_pConfig) == 0)
                        reportException(kFeedingSource, __LINE__, 324, 0);
                    else
                        m_dwFeederLimitTick = cmnGetTickCount();
                    return;
                }
            }
            if (m_bStopRequested.load() || m_bOneDocRun) {
                setFeedingState(FEED_STATE_STOP_FEEDING);
                m_bStopRequested.store(0);
                return;
            }
            if (anyImage) {
                const int busy = m_pBufferManager->GetInputBusyBuffersCnt();
                if (busy >= 6) {
                    FEED_LOG(MESS, "SLOWING: Busy Buffers %d, Polling %d ms", busy, getPollingPeriod());
                    return;
                }
                const int compression = m_pCommHub->getPendingMessages(COMMHUB_COMPRESSION);
                if (compression >= 8) {
                    FEED_LOG(MESS, "SLOWING: Compression Events %d", compression);
                    return;
                }
                const int transfer = m_pCommHub->getPendingMessages(COMMHUB_TRANSFER);
                if (transfer >= 2) {
                    FEED_LOG(MESS, "SLOWING: Transfer Events %d,", transfer);
                    return;
                }
                if (!m_bTrueColor && (m_dwFrontTransfersExpected >= 2 || m_dwRearTransfersExpected >= 2)) {
                    FEED_LOG(MESS, "SLOWING: Transfer Expected (%u, %u)", m_dwFrontTransfersExpected,
                            m_dwRearTransfersExpected);
                    return;
                }
            }
            const int bridge = m_pCommHub->getPendingMessages(COMMHUB_BRIDGE);
            if (bridge >= 32) {
                FEED_LOG(MESS, "SLOWING: Bridge Events %d", bridge);
                return;
            }
            const int micr = int(m_pBufferManager->MICRBuffersGetCnt());
            if (micr >= 6) {
                FEED_LOG(MESS, "SLOWING: Micr busy buffers %d", micr);
                return;
            }
        }
        if (status & kFeederDocuments) {
            m_dwFeedAttempts = 0;
            setFeedingState(FEED_STATE_FEED_DOC);
        } else if (p.nFeedingMode == 0) {
            m_bFeederStop = 1;
            setFeedingState(FEED_STATE_STOP_FEEDING);
        } else if (p.nFeedingMode == 1) {
            setFeedingState(FEED_STATE_WAIT_FEEDER);
        }
        break;
    }

    case FEED_STATE_FEED_DOC: {
        if (m_dwMaxPocket.load() == 1)
            m_byPocket = (isDotrixDecision() || m_bFrankedImage || frankingPerDocument() || m_bDecisionImage) ? 0 : 1;
        else
            m_byPocket = 0;
        const unsigned int delay = ConfigFeedingDelay(m_pConfig);
        if (delay > 0) {
            FEED_LOG(MESS, "feeding() - Sleeping for %d ms", int(delay * 1000));
            cmnSleep(int(delay * 1000));
        }
        if (!feedDocument(m_dwNextDocID.load(), (unsigned short)(processing & 0xFFFF), m_byPocket, 0, 0, m_byFeedOption,
                          processing, isPlus() ? 1 : 0)) {
            FEED_LOG(ERROR, "FeedDocument failed");
            reportException(kFeedingSource, __LINE__, 299, 0);
            m_bFeedStepFailed = true;
            return;
        }
        setFeedingState(FEED_STATE_WAIT_FEED_DONE);
        break;
    }

    case FEED_STATE_WAIT_FEED_DONE: {
        if (m_dwFeedDoneCount != 0)
            --m_dwFeedDoneCount;
        if (m_dwFeedDoneCount == 0) {
            reportException(kFeedingSource, __LINE__, 290, 0);
            m_bTrackJammed.store(1);
            setFeedingState(FEED_STATE_STOP_FEEDING);
            return;
        }
        if (m_bFeederStop) {
            ++m_dwFeedAttempts;
            if (m_dwFeedAttempts < ConfigFeedAttempts(m_pConfig)) {
                setFeedingState(FEED_STATE_FEED_PAUSE);
                m_bFeederStop = 0;
            } else {
                setFeedingState(FEED_STATE_STOP_FEEDING);
            }
            return;
        }
        if (m_bPocketFull) {
            setFeedingState(FEED_STATE_STOP_FEEDING);
            return;
        }
        if (!(status & kDocFed))
            return;
        ++m_dwDocsFed;
        if (!m_bTrueColor) {
            if (processing & DOCPROC_FRONT_IMAGE)
                ++m_dwFrontTransfersExpected;
            if (processing & DOCPROC_REAR_IMAGE)
                ++m_dwRearTransfersExpected;
            FEED_LOG(EVENT, "Feeding ID %u IMGS (%u,%u)", m_dwNextDocID.load(), m_dwFrontTransfersExpected,
                    m_dwRearTransfersExpected);
        }
        if (m_FeederLimit.load() != 0) {
            FEED_LOG(MESS, "Feeder Limit: INCREMENT");
            ++m_dwFeederLimitCount;
        }
        m_dwCurrentDocID = m_dwNextDocID.fetch_add(1);
        // Id 0 stands for no document: the id after the highest is 1.
        unsigned int wrapped = 0;
        m_dwNextDocID.compare_exchange_strong(wrapped, 1);
        m_dwDocLength = 0;
        if (!createNewDoc(m_dwCurrentDocID)) {
            signalOverloadCondition(kFeedingSource, __LINE__, m_dwCurrentDocID);
            FEED_LOG(ERROR, "OVERLOAD : CreateNewDoc ID %u", m_dwCurrentDocID);
            return;
        }
#ifdef PELLIX_HOP_TIMES
        pellixhops::Mark(pellixhops::EngineDocFed, 0);
#endif
        if (!postToBridge(kBridgeNewDocument, m_dwCurrentDocID))
            FEED_LOG(ERROR, "sendMessage failed");
        FEED_LOG(EVENT, "NEW_DOCUMENT ID %u", m_dwCurrentDocID);
        isUpStreamCompleted(m_dwCurrentDocID);
        if (m_bPrinterEnabled && !m_bOneDocRun) {
            setFeedingState(FEED_STATE_WAIT_PRINTER);
        } else if (m_bPrinterEnabled && m_bDotrixEnabled) {
            setFeedingState(FEED_STATE_WAIT_PRINTER);
        } else if (frankingPerDocument()) {
            setFeedingState(FEED_STATE_WAIT_FRANKING);
        } else if (pocketFirst()) {
            setFeedingState(FEED_STATE_WAIT_SET_POCKET);
            FEED_LOG(MESS, "WAIT POCKET ID %u", m_dwCurrentDocID);
        } else {
            setNextStateBasedOnImg(FEED_STATE_WAIT_IMAGE_TRANSFER_COMPLETE, FEED_STATE_CHECK_FEEDING,
                                   FEED_STATE_CHECK_FEEDING);
        }
        break;
    }

    case FEED_STATE_FEED_PAUSE:
        if (cmnGetTickCount() - m_dwFeedPauseTick >= ConfigFeedAttemptDelay(m_pConfig))
            setFeedingState(FEED_STATE_FEED_DOC);
        break;

    case FEED_STATE_WAIT_FEEDER:
        if (status & kFeederDocuments) {
            if (m_dwHandDropWait != 0) {
                setFeedingState(FEED_STATE_DELAY_HAND_DROP);
            } else {
                m_dwFeedAttempts = 0;
                setFeedingState(FEED_STATE_FEED_DOC);
            }
            m_dwWaitFeederTick = cmnGetTickCount();
        } else if (m_bStopRequested.load() || m_bPocketFull) {
            setFeedingState(FEED_STATE_STOP_FEEDING);
            m_bStopRequested.store(0);
        }
        break;

    case FEED_STATE_DELAY_HAND_DROP:
        if (cmnGetTickCount() - m_dwWaitFeederTick >= m_dwHandDropWait) {
            m_dwFeedAttempts = 0;
            setFeedingState(FEED_STATE_FEED_DOC);
        }
        break;

    case FEED_STATE_WAIT_SET_POCKET: {
        if (!m_bPocketSet.load(std::memory_order_acquire) && !takeMissingPocketDecision())
            return;
        m_bPocketSet.store(0);
#ifdef PELLIX_HOP_TIMES
        pellixhops::Mark(pellixhops::EnginePocketSeen, 0);
#endif
        setPollingNow();
        const unsigned int docId = m_dwPocketDocID.load();
        m_byPocket = m_byAppPocket.load();
        if (pocketCommandNeeded()) {
            if (m_bFrankedImage) {
                if (m_bFrankedPocketReady) {
                    m_bFrankedPocketReady = 0;
                    m_byPocket = 2;
                } else {
                    m_bPocketSet.store(1, std::memory_order_release);
                    return;
                }
            }
            if (frankingPerDocument())
                m_byPocket = m_byFrankingPocket;
            if (!setPocket(docId, m_byPocket)) {
                reportException(kFeedingSource, __LINE__, 301, docId);
                m_bFeedStepFailed = true;
                return;
            }
        }
        if (m_bImageError.load())
            setFeedingState(FEED_STATE_STOP_FEEDING);
        else
            setNextStateBasedOnImg(FEED_STATE_WAIT_IMAGE_TRANSFER_COMPLETE, FEED_STATE_CHECK_FEEDING,
                                   FEED_STATE_CHECK_FEEDING);
        break;
    }

    case FEED_STATE_WAIT_IMAGE_TRANSFER_COMPLETE:
        if (m_bImageTransferDone.exchange(0) != 0)
            setFeedingState(FEED_STATE_CHECK_FEEDING);
        break;

    case FEED_STATE_WAIT_PRINTER: {
        uintptr_t data = 0;
        const int printer = takePrinterDataHook(&data);
        if (printer > 0) {
            FEED_LOG(MESS, "PRINTER ID %u Data sent (0x%08x)", m_dwNextDocID.load(), unsigned(data));
            setNextStateAfterPrinterWait();
        } else if (printer < 0) {
            m_bOverload.store(1);
            reportException(kFeedingSource, __LINE__, 321, 0);
            if (printer == -1)
                FEED_LOG(ERROR, "PRINTER data not available. Enable %d", int(m_bPrinterEnabled != 0));
            else
                FEED_LOG(ERROR, "PRINTER data transfer failed. Enable %d", int(m_bPrinterEnabled != 0));
            setFeedingState(FEED_STATE_STOP_FEEDING);
        } else if (!m_bDotrixEnabled && m_dwDocsFed == 0) {
            reportException(kFeedingSource, __LINE__, 321, 0);
            FEED_LOG(ERROR, "Missing PRINTER data on FIRST DOC Enable %d Sent %d",
                     int(m_bPrinterEnabled != 0), int(isPrinterDataReady()));
            setFeedingState(FEED_STATE_STOP_FEEDING);
        }
        break;
    }

    case FEED_STATE_WAIT_FRANKING:
        frankingStep();
        break;

    case FEED_STATE_WAIT_FEEDER_EMPTY:
        if (ConfigFeederLimitType(m_pConfig) == 0) {
            if (!(status & kFeederDocuments)) {
                m_bFeederLimitWait.store(0);
                m_dwFeederLimitCount = 0;
                m_bFeederLimitReset = 1;
                setFeedingState(FEED_STATE_STOP_FEEDING);
            }
        } else if (cmnGetTickCount() - m_dwFeederLimitTick > 6000) {
            m_bFeederLimitWait.store(0);
            m_dwFeederLimitCount = 0;
            setFeedingState(FEED_STATE_CHECK_FEEDING);
        }
        break;

    case FEED_STATE_STOP_FEEDING:
        stopFeedingStep(status);
        break;

    default:
        break;
    }
}

// The stop: drains the worker threads and the document list, each wait bounded by the stop counter.
void SorterDevice::stopFeedingStep(unsigned int status) {
    if (m_bTrackJammed.load() || m_bMicrError.load() || m_dwStopFeedingTimeout == 0)
        drainThreads();
    if (!m_DocsList.IsEmpty()) {
        FEED_LOG(MESS, "m_DocsList not empty; stopFeedingTimeout: %u", m_dwStopFeedingTimeout);
        if (m_dwStopFeedingTimeout != 0) {
            cmnSleep(int(kStopStepMs));
            if (!pipelineAtWork())
                --m_dwStopFeedingTimeout;
        }
        return;
    }
    // Jammed documents keep the track busy until it is freed, which needs the device OnLine. A track
    // that stays busy for as long as the stop counter lasts holds a document that never reached its
    // pocket: it is taken for jammed.
    if ((status & kTrackBusy) && !m_bTrackJammed.load()) {
        const unsigned int now = cmnGetTickCount();
        if (m_dwTrackBusyTick == 0)
            m_dwTrackBusyTick = now != 0 ? now : 1;
        if (now - m_dwTrackBusyTick < kStopSteps * kStopStepMs)
            return;
        FEED_LOG(ERROR, "Feeding track still busy after %u ms: the track is jammed", now - m_dwTrackBusyTick);
        m_bTrackJammed.store(1);
        reportException(kFeedingSource, __LINE__, 291, m_dwCurrentDocID);
    }
    m_dwTrackBusyTick = 0;
    resetPrinterSequenceHook();
    if (!m_bTrackJammed.load()) {
        if (m_bFeederStop && !(status & kFeederDocuments)) {
            reportException(kFeedingSource, __LINE__, 316, 0);
            resetFeederLimitCounter();
        } else if (m_bFeederStop) {
            reportException(kFeedingSource, __LINE__, 295, 0);
        }
        if (m_bPocketFull)
            reportException(kFeedingSource, __LINE__, 296, 0);
        if (m_bFeederLimitReset) {
            m_bFeederLimitReset = 0;
            reportException(kFeedingSource, __LINE__, 326, 0);
        }
    }
    // OnLine last: a start that it lets in finds the run's end already done.
    m_FeedingState.store(FEED_STATE_IDLE);
    agpWarmingForRun(false);
    FEED_LOG(MESS, "FEEDING STOPPED");
    m_dwDeviceState.store(DeviceOnLine);
}

// A worker thread at work: it holds messages and waits for nothing outside the engine. The
// compression thread may wait for a document's endorsement data and the bridge for the application
// to return from a message; that time, like a wait for the scanner, is what the stop's counter
// bounds. A worker's work has bounds of its own (the transfers' USB time-outs, the wait for an image
// buffer, the bridge's callback bound), so however long a loaded machine takes over it, the counter
// does not run down meanwhile and no record is freed while a worker still hands it on.
bool SorterDevice::workerAtWork(int thread) {
    if (m_pCommHub == nullptr || m_pCommHub->getUnfinishedMessages(thread) == 0)
        return false;
    if (thread == COMMHUB_COMPRESSION) {
        CompressionThread* compression = m_pThreads ? m_pThreads->getCompressionThread() : nullptr;
        return compression == nullptr || !compression->isWaitingForVirtualEndorsementData();
    }
    if (thread == COMMHUB_BRIDGE) {
        BridgeThread* bridge = m_pThreads ? m_pThreads->getBridgeThread() : nullptr;
        return bridge == nullptr || !bridge->isWaitingForCallback();
    }
    return true;
}

bool SorterDevice::pipelineAtWork() {
    return workerAtWork(COMMHUB_TRANSFER) || workerAtWork(COMMHUB_COMPRESSION) || workerAtWork(COMMHUB_BRIDGE);
}

bool SorterDevice::pipelineHoldsMessages() {
    return m_pCommHub != nullptr && (m_pCommHub->getUnfinishedMessages(COMMHUB_TRANSFER) > 0 ||
                                     m_pCommHub->getUnfinishedMessages(COMMHUB_COMPRESSION) > 0 ||
                                     m_pCommHub->getUnfinishedMessages(COMMHUB_BRIDGE) > 0);
}

void SorterDevice::drainThreads() {
    FEED_LOG(MESS, "Trying to lower polling thread priority");
    UsbPollingThread* polling = m_pThreads ? m_pThreads->getUsbPollingThread() : nullptr;
    const int sleepStep = polling != nullptr && polling->setPriority(50) ? 10 : 100;
    // A shut-down (from inside a message the bridge waits on, say) ends every wait.
    auto stopping = [&] { return m_pCommHub->isStopping(COMMHUB_USB_POLLING); };
    auto waitWhile = [&](auto condition, auto log) {
        while (m_dwStopFeedingTimeout != 0 && condition()) {
            log();
            cmnSleep(sleepStep);
            --m_dwStopFeedingTimeout;
        }
    };
    auto pending = [&](int thread) { return m_pCommHub->getPendingMessages(thread); };
    // The stages in the order they hand documents on: the polling thread (this one) feeds the
    // transfer thread, which feeds the compression thread, which feeds the bridge, so a stage found
    // without unfinished messages gets none later. The counter runs down only while the stage's
    // worker waits for something outside the engine.
    auto drain = [&](int thread, auto logQueued, auto logHeld) {
        while (!stopping() && m_pCommHub->getUnfinishedMessages(thread) > 0) {
            const bool working = workerAtWork(thread);
            if (!working && m_dwStopFeedingTimeout == 0)
                break;
            if (pending(thread) > 0)
                logQueued();
            else
                logHeld();
            cmnSleep(sleepStep);
            if (!working)
                --m_dwStopFeedingTimeout;
        }
    };
    CompressionThread* compression = m_pThreads ? m_pThreads->getCompressionThread() : nullptr;
    drain(COMMHUB_TRANSFER,
          [&] {
              FEED_LOG(MESS, "Feeding waiting for transfer empty; pending: %d, stopFeedingTimeout: %u",
                      pending(COMMHUB_TRANSFER), m_dwStopFeedingTimeout);
          },
          [&] { FEED_LOG(MESS, "Feeding waiting for transfer idle; stopFeedingTimeout: %u", m_dwStopFeedingTimeout); });
    // A compression waiting for endorsement data waits for the run: the run does not wait for it.
    const bool endorsementWait = compression != nullptr && compression->isWaitingForVirtualEndorsementData();
    if (!endorsementWait)
        drain(COMMHUB_COMPRESSION,
              [&] {
                  FEED_LOG(MESS, "Feeding waiting for compression empty; pending: %d, stopFeedingTimeout: %u",
                          pending(COMMHUB_COMPRESSION), m_dwStopFeedingTimeout);
              },
              [&] {
                  FEED_LOG(MESS, "Feeding waiting for compression idle; stopFeedingTimeout: %u", m_dwStopFeedingTimeout);
              });
    drain(COMMHUB_BRIDGE,
          [&] {
              FEED_LOG(MESS, "Feeding waiting for bridge empty; pending: %d, stopFeedingTimeout: %u",
                      pending(COMMHUB_BRIDGE), m_dwStopFeedingTimeout);
          },
          [&] { FEED_LOG(MESS, "Feeding waiting for bridge idle; stopFeedingTimeout: %u", m_dwStopFeedingTimeout); });
    // After a jam the device is OnLine again only once the application has been told: a state read
    // between the two looks like a run that ended by itself. An overload may come from an
    // application that does not return, so it does not wait; nor does a device being stopped (a
    // shut-down from inside the exception message).
    if (m_bTrackJammed.load() && !m_bOverload.load()) {
        waitWhile([&] { return !stopping() && m_pCommHub->getUnfinishedMessages(COMMHUB_USER) > 0; },
                  [&] {
                      FEED_LOG(MESS, "Feeding waiting for user idle; pending: %d, stopFeedingTimeout: %u",
                              pending(COMMHUB_USER), m_dwStopFeedingTimeout);
                  });
    }
    // Documents that never complete (an application that does not answer) hold the stop only
    // while the counter lasts.
    if (!endorsementWait && !m_bTrackJammed.load() && !m_bMicrError.load() && !m_bImageError.load() &&
        !m_bOverload.load())
        waitWhile([&] { return !m_DocsList.IsEmpty(); }, [&] { FEED_LOG(MESS, "Feeding waiting for docs"); });
    FEED_LOG(MESS, "Trying to raise polling thread priority");
    if (polling != nullptr)
        polling->setPriority(100);
    killDocuments();
}

// ---- Start and stop -------------------------------------------------------------------------------

bool SorterDevice::startFeeding(unsigned long option) {
    FEED_LOG(CALL, "StartFeeding(%d)", int(option));
    // The entry point checked the state before the call: a start of another thread may have ended
    // meanwhile, and a second start would prepare the run again under the polling thread.
    std::lock_guard<std::mutex> starting(m_StartFeedingMutex);
    if (m_dwDeviceState.load() != DeviceOnLine) {
        FEED_LOG(ERROR, "DeviceState is %d", int(m_dwDeviceState.load()));
        return false;
    }
    reloadConfiguration();
    const std::shared_ptr<const SxConfigurationData> config = m_pConfig.get();
    enableCompErrorsOnFile(config->isImageErrorsSaveEnabled(), config->getImageErrorsPath());
    if (m_bTrackJammed.load()) {
        resetPrinterSequenceHook();
        m_dwLastError.store(300);
        FEED_LOG(ERROR, "Device in JAM status");
        return false;
    }
    loadOverrides();
    if (!ultrasoundDFDSelfTest()) {
        m_dwLastError.store(337);
        FEED_LOG(ERROR, "US DFD Self-Test failed");
        resetPrinterSequenceHook();
        return false;
    }
    autoCalibrationAtStart();
    if (isPlus())
        sendHWAcquisitionColor2(int(m_HWAcquisitionColorFront), int(m_HWAcquisitionColorRear));
    else
        sendHWAcquisitionColor(int(m_HWAcquisitionColorFront), int(m_HWAcquisitionColorRear));
    updateCompensationTables();
    const bool dpi = isPlus() ? sendHWAcquisitionDPI2(m_dwFrontResolution, m_dwFrontResolution, m_dwRearResolution,
                                                      m_dwRearResolution)
                              : sendHWAcquisitionDPI((unsigned char)m_dwFrontResolution, (unsigned char)m_dwFrontResolution,
                                                     (unsigned char)m_dwRearResolution, (unsigned char)m_dwRearResolution);
    if (!dpi) {
        resetPrinterSequenceHook();
        m_dwLastError.store(313);
        FEED_LOG(ERROR, "DPI params set failed!");
        return false;
    }
    if (!sendHWAcquisitionClrDepth((unsigned char)m_HWAcquisitionColorDepthFront,
                                   (unsigned char)m_HWAcquisitionColorDepthRear)) {
        resetPrinterSequenceHook();
        m_dwLastError.store(313);
        FEED_LOG(ERROR, "Color depth params set failed!");
        return false;
    }
    if (!m_bDotrixEnabled && m_bPrinterEnabled && !isPrinterDataReady()) {
        // The first document's data must be handed over before the run starts.
        m_dwLastError.store(321);
        FEED_LOG(ERROR, "PRINTER Sequence error (0x%08x,%d)", unsigned(m_DeviceParameters.bPrintEnable),
                int(isPrinterDataReady()));
        return false;
    }
    addVEToTheQueue();
    m_bOverload.store(0);
    m_bOverloadRequested.store(0);
    m_bImageError.store(0);
    m_dwImageErrorDocID.store(0);
    m_bFrankingFailed = 0;
    m_pBufferManager->DeleteAllBuffers();
    m_pBufferManager->MICRBuffersReset();
    m_bMicrError.store(0);
    m_dwMicrErrorDocID.store(0);
    m_byFeedOption = (unsigned char)(option & 0xFF);
    m_bOneDocRun = m_DeviceParameters.bOneDoc != 0 ? 1 : 0;
    m_bFeedStepFailed = false;
    setFeedingState(FEED_STATE_START_FEEDING);
    m_dwDocsFed = 0;
    m_dwFrontTransfersExpected = 0;
    m_dwRearTransfersExpected = 0;
    m_bStopRequested.store(0);
    // A run that ended with a failed step may have left its feeder-limit wait behind.
    m_bFeederLimitWait.store(0);
    m_bFeederLimitReset = 0;
    if (isPlus() && m_bMagcardPollingOn.load()) {
        if (!enableMagcardPolling(0)) {
            resetPrinterSequenceHook();
            FEED_LOG(ERROR, "MAGCARD Enable failed");
            m_FeedingState.store(FEED_STATE_IDLE);
            return false;
        }
        m_bMagcardPollingOn.store(0);
    }
    const char* home = cmnGetHomeDirectory();
    if (home != nullptr) {
        char documents[256];
        std::snprintf(documents, sizeof documents, "%s/Documents", home);
        cmnCreateSubDir(documents);
        cmnCreateSubDir(m_szMicrWaveformsPath);
        cmnCreateSubDir(m_szMicrLibraryDebugPath);
    }
    // The polling thread may have found the scanner gone or asleep meanwhile: then no run starts.
    unsigned int expected = DeviceOnLine;
    if (!m_dwDeviceState.compare_exchange_strong(expected, DeviceFeeding)) {
        m_FeedingState.store(FEED_STATE_IDLE);
        resetPrinterSequenceHook();
        FEED_LOG(ERROR, "DeviceState is %d", int(expected));
        return false;
    }
    FEED_LOG(MESS, "DeviceState : DeviceFeeding");
    return true;
}

bool SorterDevice::stopFeeding() {
    FEED_LOG(CALL, "StopFeeding()");
    if (m_dwDeviceState.load() == DeviceFeeding && !m_bFeederLimitWait.load()) {
        m_bStopRequested.store(1);
        return true;
    }
    FEED_LOG(ERROR, "DeviceState is %d", int(m_dwDeviceState.load()));
    if (m_bFeederLimitWait.load())
        reportException(kFeedingSource, __LINE__, 325, 0);
    return false;
}

bool SorterDevice::enableCompErrorsOnFile(unsigned long enable, const char* path) {
    FEED_LOG(CALL, "EnableCompErrorsOnFile(%lu,%s)", enable, path ? path : "");
    CompressionThread* compression = m_pThreads ? m_pThreads->getCompressionThread() : nullptr;
    return compression != nullptr && compression->enableCompErrOnFile(enable, path);
}

// ---- Overload --------------------------------------------------------------------------------------

void SorterDevice::signalOverloadCondition(const char* file, int line, unsigned int docId) {
    m_bTrackJammed.store(1);
    m_bOverload.store(1);
    m_bOverloadRequested.store(1);
    reportException(file, line, 318, docId);
}

void SorterDevice::setImageError(unsigned int docId) {
    m_dwImageErrorDocID.store(docId);
    m_bImageError.store(1);
}

} // namespace SXEngine
