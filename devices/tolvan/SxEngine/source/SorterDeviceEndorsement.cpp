// The device object's virtual endorsement: the template's area properties, the endorsement collected
// for the next document, the queue of the documents in the track, and drawing into their images.

#include "SorterDevice.h"

#include "DeviceThreads.h"
#include "DrawPlace.h"
#include "EventLog.h"
#include "MainThreadEvents.h"
#include "StringFormat.h"
#include "cmn_gui.h"
#include "cmn_system.h"
#include "virtualendorsement.h"

#include <wx/app.h>
#include <wx/thread.h>

#include <mutex>

namespace SXEngine {

namespace {
constexpr const char* kEndorsementSource = "source/sorterdevice.cpp";

const char* HostAppName(std::string& keep) {
    if (wxAppConsoleBase::GetInstance() == nullptr)
        return nullptr;
    keep = std::string(wxAppConsoleBase::GetInstance()->GetAppName().utf8_str());
    return keep.c_str();
}
} // namespace

#define ENDORSE_LOG(kind, ...) addEntry(kEndorsementSource, __LINE__, kind, __VA_ARGS__)

// Callers hold m_VEListMutex: host threads set and read the template while the user thread copies it.
VirtualEndorsement* SorterDevice::templateEndorsement() {
    if (!m_pVirtualEndorsement)
        m_pVirtualEndorsement = std::make_unique<VirtualEndorsement>(mEventLog);
    return m_pVirtualEndorsement.get();
}

bool SorterDevice::setVEProperty(unsigned int area, unsigned int property, void* value) {
    std::lock_guard<std::recursive_mutex> lists(m_VEListMutex);
    return templateEndorsement()->SetAreaProperty(area, property, value);
}

bool SorterDevice::getVEProperty(unsigned int area, unsigned int property, void* value) {
    std::lock_guard<std::recursive_mutex> lists(m_VEListMutex);
    return templateEndorsement()->GetAreaProperty(area, property, value);
}

bool SorterDevice::setVE(unsigned int area, char* text, char* bmpPath, unsigned int flags) {
    unsigned int bridgeDoc = 0;
    int event = -1;
    getBridgeDelivery(&bridgeDoc, &event);
    bool accepted;
    if (event == 2 || event == 7) {
        accepted = bridgeDoc != 0;
        if (!accepted)
            ENDORSE_LOG(ERROR, "VE Invalid Bridge ID (%u)", bridgeDoc);
    } else {
        accepted = getDeviceState() == DeviceOnLine && !m_bDotrixEnabled;
        if (!accepted)
            ENDORSE_LOG(ERROR, "VE Invalid Bridge Event (%d)", event);
    }
    if (accepted && !m_bVirtualEndorsement) {
        ENDORSE_LOG(ERROR, "VE Invalid call. It is non enabled (%d)", int(m_bVirtualEndorsement));
        accepted = false;
    }
    if (accepted) {
        const unsigned int state = getDeviceState();
        if (!((state == DeviceOnLine && !m_bDotrixEnabled) || state == DeviceFeeding)) {
            ENDORSE_LOG(ERROR, "VE data sequence wrong");
            accepted = false;
        }
    }
    if (!accepted) {
        m_dwLastError.store(321);
        return false;
    }
    m_bPrinterDataRequested.store(0);
    std::lock_guard<std::recursive_mutex> lists(m_VEListMutex);
    VirtualEndorsement* object = nullptr;
    bool fresh = false;
    if (!m_bVEDataReady.load()) {
        object = new (std::nothrow) VirtualEndorsement(mEventLog);
        if (object != nullptr) {
            *object = *templateEndorsement();
            fresh = true;
        }
    } else {
        _ITEM_DATA head{};
        if (m_VEPendingList.GetHead(&head))
            object = static_cast<VirtualEndorsement*>(head.data);
    }
    if (object == nullptr) {
        ENDORSE_LOG(ERROR, "VE data not valid");
        return true;
    }
    ENDORSEMENT_AREA_DATA data{m_bDotrixEnabled ? bridgeDoc : 0, 0, text, flags, bmpPath};
    if (!object->SetData(area, &data)) {
        // Data the object refuses are not stored: the call says so.
        ENDORSE_LOG(ERROR, "VE data not valid");
        m_dwLastError.store(268);
        if (fresh)
            delete object;
        return false;
    }
    if (fresh) {
        _ITEM_DATA item{0, object};
        bool added = m_VEPendingList.AddTail(item);
        if (!added)
            delete object;
        m_bVEDataReady.store(added ? 1 : 0);
        if (getDeviceState() == DeviceOnLine)
            m_bPrinterDataReady.store(m_bVEDataReady.load());
    }
    ENDORSE_LOG(MESS, "VE ID %u Data in List", getNextDocID());
    return true;
}

bool SorterDevice::addVEToTheQueue() {
    if (!m_bVirtualEndorsement)
        return true;
    std::lock_guard<std::recursive_mutex> lists(m_VEListMutex);
    // Nothing collected for this document: the ready flag stays as it is, so that the second hand-over
    // of a document (after its pocket decision) does not take back what the first one released.
    _ITEM_DATA head{};
    if (!m_VEPendingList.GetHead(&head))
        return false;
    m_VEPendingList.RemoveHead();
    bool added = m_VEQueue.AddTail(head);
    if (!added)
        delete static_cast<VirtualEndorsement*>(head.data);
    m_bPrinterDataReady.store(m_bVEDataReady.load());
    m_bVEDataReady.store(0);
    return added;
}

void SorterDevice::virtualEndorsementListReset(LinkedList* list) {
    ENDORSE_LOG(MESS, "PRINTER Virtual endorsement list Reset (0x%p)", static_cast<void*>(list));
    if (list == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lists(m_VEListMutex);
    _ITEM_DATA head{};
    while (list->GetHead(&head) && head.data != nullptr) {
        ENDORSE_LOG(MESS, "PRINTER Virtual endorsement list Item 0x%p", head.data);
        delete static_cast<VirtualEndorsement*>(head.data);
        list->RemoveHead();
    }
    list->Reset();
}

VirtualEndorsement* SorterDevice::peekVirtualEndorsement() {
    std::lock_guard<std::recursive_mutex> lists(m_VEListMutex);
    _ITEM_DATA head{};
    return m_VEQueue.GetHead(&head) ? static_cast<VirtualEndorsement*>(head.data) : nullptr;
}

void SorterDevice::dropVirtualEndorsement() {
    std::lock_guard<std::recursive_mutex> lists(m_VEListMutex);
    _ITEM_DATA head{};
    if (!m_VEQueue.GetHead(&head))
        return;
    delete static_cast<VirtualEndorsement*>(head.data);
    m_VEQueue.RemoveHead();
}

bool SorterDevice::applyVirtualEndorsement(VirtualEndorsement* endorsement, unsigned char* bitmap) {
    if (endorsement == nullptr || bitmap == nullptr)
        return false;
    const unsigned int start = cmnGetTickCount();
    std::string name;
    DrawPlace place = ChooseDrawPlace(cmnWxDrawingAvailable() != 0, !wxIsMainThread(), wxIsMainThread(),
                                      HostAppName(name));
    bool ok = false;
    if (place == DrawPlace::Refused) {
        ENDORSE_LOG(ERROR, "applyVirtualEndorsement: no display is available, nothing is drawn");
    } else if (place == DrawPlace::MainThread) {
        ENDORSE_LOG(MESS, "applyVirtualEndorsement: I'm the compression thread, and this is a wxWidgets application. "
                      "I will post an event for the main thread");
        FontEnumerator* fonts = gFontEnumerator;
        long long result = 0;
        ok = RunOnMainThread(
                 MainThreadJob::ApplyVirtualEndorsement,
                 [endorsement, bitmap, fonts] {
                     std::lock_guard<std::recursive_mutex> drawing(DrawingLock());
                     bool all = true;
                     for (unsigned int area = 0; area < 8; ++area) {
                         all = endorsement->WriteBmp(bitmap, area) && all;
                         all = endorsement->WriteText(bitmap, area, fonts) && all;
                     }
                     return all ? 1LL : 0LL;
                 },
                 m_MainThreadWaitMs, mEventLog, &result) &&
             result == 1;
    } else {
        std::lock_guard<std::recursive_mutex> drawing(DrawingLock());
        ok = true;
        for (unsigned int area = 0; area < 8; ++area) {
            ok = endorsement->WriteBmp(bitmap, area) && ok;
            ok = endorsement->WriteText(bitmap, area, gFontEnumerator) && ok;
        }
    }
    if (ok)
        ENDORSE_LOG(MESS, "applyVirtualEndorsement succeded");
    else
        ENDORSE_LOG(ERROR, "applyVirtualEndorsement failed");
    ENDORSE_LOG(MESS, "COMP VirtualEndorsing %.1f ms", double(cmnGetTickCount() - start));
    return ok;
}

} // namespace SXEngine
