// The device object's franking (for the whole run or per document) and the AGP head's warming.

#include "SorterDevice.h"

#include "DocInfo.h"
#include "EventLog.h"
#include "SxConfigurationData.h"
#include "UsbDeviceMac.h"

#include <cmath>
#include <cstring>

namespace SXEngine {

namespace {
constexpr const char* kFrankingSource = "source/sorterdevice.cpp";
} // namespace

#define FRANK_LOG(kind, ...) addEntry(kFrankingSource, __LINE__, kind, __VA_ARGS__)

bool SorterDevice::setFrankingMode(unsigned long enable, unsigned long perDoc) {
    if (!m_E2PromId.bFranking) {
        FRANK_LOG(ERROR, "SetFrankingMode failed. The franking roller is not present (%u)", unsigned(m_E2PromId.bFranking));
        m_dwLastError.store(323);
        return false;
    }
    if (enable && perDoc && (!m_E2PromId.bReversibility || m_pConfig->isVLDEnabled())) {
        FRANK_LOG(ERROR, "SetFrankingMode failed. The device is not reversible or in VLD mode (%u)",
                unsigned(m_E2PromId.bReversibility));
        m_dwLastError.store(323);
        return false;
    }
    m_bFrankingEnabled = enable ? 1 : 0;
    m_bDotrixFranking = enable && perDoc ? 1 : 0;
    return true;
}

void SorterDevice::getFrankingRunSetup(unsigned int* position, unsigned int* alignment, unsigned int* rotations) const {
    *position = m_dwFrankingPosition;
    *alignment = m_dwFrankingAlignment;
    *rotations = m_dwFrankingRotations;
}

void SorterDevice::resetFrankingRequests() {
    m_bFrankingRequested.store(0);
    m_FrankingList.Reset();
}

bool SorterDevice::setFranking(unsigned int docId, unsigned int alignment, unsigned int positionAndRotations,
                               unsigned long) {
    FRANK_LOG(CALL, "SetFranking(%u,%u,0x%08x)", docId, alignment, positionAndRotations);
    const unsigned int position = positionAndRotations & 0xFFFF, rotations = positionAndRotations >> 16;
    FRANK_LOG(CALL, "SetFranking : Pos %u, Rot %u", position, rotations);
    if (position < 10) {
        FRANK_LOG(ERROR, "SetFranking : Invalid position");
        return false;
    }
    if (getDeviceState() != DeviceFeeding) {
        if (!m_bFrankingEnabled || m_bDotrixFranking) {
            FRANK_LOG(ERROR, "Franking invalid mode (%u, %u)", unsigned(m_bFrankingEnabled), unsigned(m_bDotrixFranking));
            return false;
        }
        m_dwFrankingPosition = position;
        m_dwFrankingAlignment = alignment;
        m_dwFrankingRotations = rotations;
        return true;
    }
    if (!m_bFrankingEnabled || !m_bDotrixFranking) {
        FRANK_LOG(ERROR, "SetFranking invalid Status (%d)", int(getDeviceState()));
        return false;
    }
    unsigned int bridgeDoc = 0;
    int event = -1;
    getBridgeDelivery(&bridgeDoc, &event);
    bool valid = true;
    if (event != 7) {
        FRANK_LOG(ERROR, "SetFranking invalid Bridge Event (%d)", event);
        valid = false;
    } else if (docId != 0 && docId != bridgeDoc) {
        FRANK_LOG(ERROR, "SetFranking invalid Bridge ID %u", docId);
        valid = false;
    }
    if (!valid) {
        // The document being delivered is queued all the same so that the feeding never waits for
        // it. Without one there is nothing to queue: an entry of no document would be taken for the
        // next document fed.
        if (bridgeDoc != 0) {
            m_FrankingList.AddTail(_ITEM_DATA{bridgeDoc, nullptr});
            m_bFrankingRequested.store(1);
        }
        return false;
    }
    if (docId == 0)
        docId = bridgeDoc;
    bool requested = false;
    const bool found = m_FrankingLookup ? m_FrankingLookup(docId, &requested, position, alignment, rotations)
                                        : lookUpDocFranking(docId, &requested, position, alignment, rotations);
    if (!found) {
        signalOverloadCondition(kFrankingSource, __LINE__, docId);
        FRANK_LOG(ERROR, "Feeding OVERLOAD SetFranking ID %u", docId);
        return false;
    }
    if (requested)
        return false; // a second franking for the document: the first stays
    m_FrankingList.AddTail(_ITEM_DATA{docId, nullptr});
    m_bFrankingRequested.store(1);
    FRANK_LOG(EVENT, "Feeding Franking ID %u: En %u Algn %u Pos %u", docId, 1u, alignment, position);
    return true;
}

bool SorterDevice::lookUpDocFranking(unsigned int docId, bool* requested, unsigned int position,
                                     unsigned int alignment, unsigned int rotations) {
    lockThreads(kFrankingSource, __LINE__);
    _docinfo* record = nullptr;
    const bool found = findDoc(docId, &record) && record != nullptr;
    if (found) {
        *requested = record->FrkData.bRequested != 0;
        if (!*requested) {
            record->FrkData.bRequested = 1;
            record->FrkData.dwPosition = position;
            record->FrkData.dwAlignment = alignment;
            record->FrkData.dwRotations = rotations;
        }
    }
    unlockThreads(kFrankingSource, __LINE__);
    return found;
}

unsigned long SorterDevice::checkFrankingData(unsigned int docId) {
    if (!m_bFrankingEnabled || !m_bDotrixFranking)
        return 1;
    FRANK_LOG(MESS, "Feeding CheckFrankingData ID %u", docId);
    if (!m_bFrankingRequested.load())
        setFranking(docId, 0, 10, 1);
    m_bFrankingRequested.store(0);
    return 1;
}

bool SorterDevice::sendFranking(unsigned char param1, unsigned char param2, unsigned long alignment,
                                unsigned short position, unsigned short length, unsigned char distance2,
                                unsigned char rotations, unsigned int docId) {
    if (m_pUsbDevice == nullptr)
        return false;
    FRANK_LOG(CALL, "SendFranking(%u,%02x,%u,%u,%u,%u,%u,%u)", unsigned(param1), unsigned(param2), unsigned(alignment),
            unsigned(position), unsigned(length), unsigned(distance2), unsigned(rotations), docId);
    if (!m_pUsbDevice->sendFranking(param1, param2, alignment, position, length, distance2, rotations, docId)) {
        usbFailure("sendFranking: UsbDevice::sendFranking failed");
        return false;
    }
    return true;
}

// Start of feeding: no request is left from the run before; the whole run's set-up goes out once.
void SorterDevice::frankingAtStart() {
    resetFrankingRequests();
    if (m_bFrankingEnabled && !m_bDotrixFranking)
        sendFranking(m_E2PromId.byFrankingParam1, m_E2PromId.byFrankingParam2, m_dwFrankingAlignment,
                     (unsigned short)m_dwFrankingPosition,
                     (unsigned short)(m_E2PromId.wFrankingDistance1 * m_dwFrankingRotations),
                     m_E2PromId.byFrankingDistance2, (unsigned char)m_dwFrankingRotations, 0);
}

// WAIT_FRANKING: the next requested document's franking goes out, then its pocket decision is awaited.
void SorterDevice::frankingStep() {
    if (m_FrankingList.IsEmpty())
        return;
    _ITEM_DATA head{};
    if (!m_FrankingList.GetHead(&head)) {
        FRANK_LOG(EVENT, "OVERLOAD : FRANKING ID %u (Missing data)", head.id);
        return;
    }
    m_FrankingList.RemoveHead();
    const unsigned int docId = head.id;
    lockThreads(kFrankingSource, __LINE__);
    _docinfo* record = nullptr;
    if (!findDoc(docId, &record) || record == nullptr) {
        unlockThreads(kFrankingSource, __LINE__);
        signalOverloadCondition(kFrankingSource, __LINE__, docId);
        FRANK_LOG(EVENT, "OVERLOAD : FRANKING ID %u (Missing doc)", docId);
        return;
    }
    const _FrankingData franking = record->FrkData;
    record->FrkData.bSent = 1;
    unlockThreads(kFrankingSource, __LINE__);
    const bool sent = sendFranking(m_E2PromId.byFrankingParam1, m_E2PromId.byFrankingParam2, franking.dwAlignment,
                                   (unsigned short)franking.dwPosition,
                                   (unsigned short)(m_E2PromId.wFrankingDistance1 * franking.dwRotations),
                                   m_E2PromId.byFrankingDistance2, (unsigned char)franking.dwRotations, docId);
    m_byFrankingPocket = franking.dwRotations != 0 ? 2 : 1;
    setFeedingState(FEED_STATE_WAIT_SET_POCKET);
    if (sent)
        FRANK_LOG(MESS, "FRANKING ID %u Data sent (%u, %u, %u, %u)", docId, franking.dwPosition, franking.dwRotations,
                franking.dwAlignment, unsigned(m_byFrankingPocket));
    else
        FRANK_LOG(MESS, "FRANKING ID %u Data sent failed", docId);
}

// The heater runs for printed runs only, on a Plus whose cartridge carries the AGP head.
void SorterDevice::agpWarmingForRun(bool on) {
    if (isPlus() && m_bAgpWarmingAvailable.load())
        enableAgpWarming(on ? 1 : 0);
}

bool SorterDevice::enableAgpWarming(unsigned long on) {
    FRANK_LOG(CALL, "enableAgpWarming (%u)", unsigned(on));
    if (on != 0 && on != 1) {
        FRANK_LOG(ERROR, "SorterDevice::enableAgpWarming: bad parameter");
        return false;
    }
    if (m_pUsbDevice == nullptr || !m_pUsbDevice->enableAgpWarming(on)) {
        usbFailure("SorterDevice::enableAgpWarming: UsbDevice::EnableAgpWarming failed");
        return false;
    }
    return true;
}

bool SorterDevice::readAgpTemperature(unsigned char* buffer, unsigned int length) {
    FRANK_LOG(MESS, "readAgpTemperature()");
    if (buffer == nullptr || length != 4)
        return false;
    std::memset(buffer, 0, 4);
    if (m_pUsbDevice == nullptr || !m_pUsbDevice->readAgpTemperature(buffer, length)) {
        usbFailure("SorterDevice::readAgpTemperature: UsbDevice::readAgpTemperature failed");
        return false;
    }
    return true;
}

bool SorterDevice::setAgpWarmingTargetTemperature(unsigned char value) {
    FRANK_LOG(MESS, "setAgpWarmingTargetTemperature()");
    if (m_pUsbDevice == nullptr || !m_pUsbDevice->setAgpWarmingTargetTemperature(value)) {
        usbFailure("SorterDevice::setAgpWarmingTargetTemperature: UsbDevice::setAgpWarmingTargetTemperature failed");
        return false;
    }
    return true;
}

bool SorterDevice::agpWarmingTarget() {
    if (!enableAgpWarming(0))
        return false;
    unsigned char t[4];
    if (!readAgpTemperature(t, 4))
        return false;
    const unsigned int S = t[0], R = t[1];
    FRANK_LOG(MESS, "PRINTER Temps TSR=0x%02x Temp=0x%02x", S, R);
    const double V = double(R) / 256.0 * 5.0;
    const double T = (0.01953 - std::sqrt(0.01953 * 0.01953 - 8e-6 * (V - 0.4))) / 4e-6;
    const double N = double(S) * std::pow(1.00315, double(m_pConfig->getAGPWarmingTargetTemp()) - T);
    const long long setting = (long long)N;
    FRANK_LOG(MESS, "PRINTER Temperature %.0f\xC2\xB0" "C, Target=0x%04x (0x%02x)", T, unsigned(setting), S);
    if (setting >= 0 && setting < 256)
        return setAgpWarmingTargetTemperature(static_cast<unsigned char>(setting));
    return true;
}

} // namespace SXEngine
