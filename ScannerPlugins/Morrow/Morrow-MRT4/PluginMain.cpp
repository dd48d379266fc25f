#include "PluginMain.h"

#include "MorrowPlatform.h"
#include "MorrowTexts.h"
#include "PluginLogging.h"
#include "Util/XmlFileInfo.h"

PELLIX_PLUGIN_FILE_LOG()

using QDR::Thread::PARAM_TYPE;

namespace {

PARAM_TYPE Param(long value) { return reinterpret_cast<PARAM_TYPE>(static_cast<intptr_t>(value)); }
long Value(PARAM_TYPE param) { return static_cast<long>(reinterpret_cast<intptr_t>(param)); }

const char* AttachedName(PluginDeviceAttachedStatus status) {
    return status == DeviceStatusAttached ? "DeviceStatusAttached" : "DeviceStatusDetached";
}

} // namespace

PluginMain::PluginMain(std::string version) : MorrowPluginBase(version) {
    // Each handler catches what it throws: the message thread goes on.
    const auto add = [this](unsigned id, void (PluginMain::*handler)(PARAM_TYPE, PARAM_TYPE), const char* name) {
        AddMessageToMap(id, [this, handler, name](PARAM_TYPE first, PARAM_TYPE second) {
            try {
                (this->*handler)(first, second);
            } catch (...) {
                mLog.Log("ERROR: ", name, " failed.");
            }
        });
    };
    add(UM_DoNewItem, &PluginMain::DoNewItem, "DoNewItem");
    add(UM_DoStartedExceptionHandling, &PluginMain::DoStartedExceptionHandling, "DoStartedExceptionHandling");
    add(UM_EndedExceptionHandling, &PluginMain::DoEndedExceptionHandling, "DoEndedExceptionHandling");
    AddMessageToMap(UM_FreeCurrentItemSet, [this](PARAM_TYPE, PARAM_TYPE) { m_pCurrentItemSet.reset(); });
}

PluginMain::~PluginMain() {
    TearDown();
    StopMessageThread();
    m_pCurrentItemSet.reset();
}

std::shared_ptr<MorrowScanApiWrapper> PluginMain::Api() const {
    std::lock_guard<std::mutex> lock(m_ApiMutex);
    return m_MorrowApi;
}

long PluginMain::msdset(long id, long value) {
    const std::shared_ptr<MorrowScanApiWrapper> api = Api();
    if (!api) {
        mLog.Log("ERROR: Driver parameter ", id, " did not reach the driver: no plug-in core.");
        return MSD_UNKNOWN;
    }
    return api->msdset(id, value);
}

long PluginMain::msdget(long id) {
    const std::shared_ptr<MorrowScanApiWrapper> api = Api();
    return api ? api->msdget(id) : long(MSD_UNKNOWN);
}

bool PluginMain::InitializePlugin(std::string xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, xml);
    if (!MorrowPluginBase::InitializePlugin(xml))
        return callLog.Return(false);
    XmlFileInfo document;
    document.Read(xml);
    const std::string drivers =
        document.GetValue("InitializePlugin/LocalProgramDirectory", true) + "/" + morrow::kDriversFolder;
    // The old binding's items are all reported before the count starts again.
    TearDown();
    m_ItemCount = 0;
    auto api = std::make_shared<MorrowScanApiWrapper>();
    const bool loaded = api->LoadOEMApi(drivers);
    api->SetCallback(&PluginMain::ScannerCallbackGlobal, this);
    m_ItemSetQueue.open();
    {
        std::lock_guard<std::mutex> lock(m_ApiMutex);
        m_MorrowApi = std::move(api);
    }
    if (PellixInterface* host = m_pPellixInterface)
        host->PluginInitializationComplete(!loaded);
    return callLog.Return(true);
}

PluginDeviceAttachedStatus PluginMain::AreDevicesAttached() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    PluginInterface::AreDevicesAttached();
    const std::shared_ptr<MorrowScanApiWrapper> api = Api();
    const PluginDeviceAttachedStatus status = api && api->PowerUp() ? DeviceStatusAttached : DeviceStatusDetached;
    callLog.Return(std::string(AttachedName(status)));
    return status;
}

bool PluginMain::InitializeDevices() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    if (!PluginInterface::InitializeDevices())
        return callLog.Return(false);
    const std::shared_ptr<MorrowScanApiWrapper> api = Api();
    if (!api)
        return callLog.Return(false);
    PellixInterface* host = m_pPellixInterface;
    if (api->PowerUp()) {
        SetDeviceId(api->GetSerialNumber());
    } else {
        mLog.Log("Scanner not found");
        if (host != nullptr)
            host->RequestPluginDisconnect();
        SetDeviceId("unknown device");
    }
    const std::string deviceId = DeviceId();
    ChangeDeviceState(deviceId, DeviceState_Connected);
    if (host != nullptr) {
        host->DeviceConnected(deviceId);
        host->DevicesInitialized();
    }
    return callLog.Return(true);
}

bool PluginMain::StartFeeding(std::string deviceId, PellixFeedSources source, int count) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, static_cast<int32_t>(source), count);
    long batch = 0;
    {
        // The new batch's counts start together with its number: an item set of an earlier scan
        // handled meanwhile counts for neither. The batch runs from here on: a StopFeeding that
        // comes while the driver is set up is the stop of this batch. The end messages of earlier
        // batches still queued carry the earlier number.
        std::lock_guard<std::mutex> lock(m_BatchMutex);
        if (!MorrowPluginBase::StartFeeding(deviceId, source, count))
            return callLog.Return(false);
        m_ScannedItemSets = 0;
        batch = ++m_Batch;
        m_StopFeedingCalled = false;
        BeginBatch(batch);
        m_FeedingStarted = true;
    }
    msdset(172, count);
    mLog.Log("m_MorrowApi->msdset(MSDP_MAXDOCUMENT, ", msdget(172), ")");
    msdset(14, static_cast<int32_t>(source) == FeedSourceManualDrop ? 2 : 0);
    const std::shared_ptr<MorrowScanApiWrapper> api = Api();
    const long result = api ? api->BeginFeeding(batch) : long(MSD_NODEVICE);
    // Starting the scan clears a stop asked for before it: it is asked for again.
    if (result == 0 && m_StopFeedingCalled) {
        mLog.Log("StopFeeding() came while the scan was starting.");
        api->StopFeeding();
    }
    if (result != 0) {
        mLog.Log("m_MorrowApi->BeginFeeding() error ", result);
        if (api)
            api->PowerDown();
        mLog.Log("PutMessage(UM_DoStartedExceptionHandling, ", result, ") start");
        PutMessage(UM_DoStartedExceptionHandling, Param(result), Param(batch));
        mLog.Log("PutMessage(UM_DoStartedExceptionHandling, ", result, ") end");
    }
    return callLog.Return(true);
}

bool PluginMain::StopFeeding(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    PluginInterface::StopFeeding(deviceId);
    // The flag is set before the scan is stopped: the end message it makes reads it. A batch that
    // is starting is running.
    bool started = false;
    long batch = 0;
    {
        std::lock_guard<std::mutex> lock(m_BatchMutex);
        started = m_FeedingStarted;
        if (started)
            m_StopFeedingCalled = true;
        batch = m_Batch;
    }
    if (const std::shared_ptr<MorrowScanApiWrapper> api = Api())
        api->StopFeeding();
    if (!started) {
        mLog.Log("StartFeeding() is not called.");
        ClaimFeedingStopped(FeedStopRequested, batch);
    }
    return callLog.Return(true);
}

bool PluginMain::ProcessItem(std::string deviceId, std::string instructions) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, instructions);
    return callLog.Return(PluginInterface::ProcessItem(deviceId, instructions));
}

bool PluginMain::SuspendItem(std::string deviceId, int value) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, value);
    return callLog.Return(PluginInterface::SuspendItem(deviceId, value));
}

bool PluginMain::EjectItems(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    return callLog.Return(PluginInterface::EjectItems(deviceId));
}

void PluginMain::DoStartedExceptionHandling(PARAM_TYPE first, PARAM_TYPE second) {
    const long code = Value(first);
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, code);
    const bool normal = code == MSD_NOPAPER || code == MSD_NOPAGE || code == MSD_OK;
    // The flags are cleared before anything is reported: a StopFeeding that comes after the report
    // finds no batch running. A batch that began since keeps its own.
    bool current = false, stopCalled = false;
    {
        std::lock_guard<std::mutex> lock(m_BatchMutex);
        current = Value(second) == m_Batch;
        if (current) {
            stopCalled = m_StopFeedingCalled;
            m_FeedingStarted = false;
            m_StopFeedingCalled = false;
        }
    }
    if (!current) {
        // A batch that began since has its own end; a fault is still reported.
        mLog.Log("ERROR: The end (", code, ") of an earlier scan came after the next batch began.");
        if (!normal) {
            m_ExceptionBatch = Value(second);
            ReportException(static_cast<int>(code));
        }
        callLog.Return(false);
        return;
    }
    // 0 is a stop before an auto-start pass: no fault happened.
    if (normal) {
        PellixFeedingStoppedReasons reason;
        if (stopCalled) {
            mLog.Log("StopFeeding() is called.");
            reason = FeedStopRequested;
        } else {
            const long maximum = msdget(172);
            if (maximum != 0 && maximum == m_ScannedItemSets)
                reason = FeedRequestFinished;
            else
                reason = msdget(14) == 2 ? FeedRequestFinished : MainHopperEmpty;
        }
        ClaimFeedingStopped(reason, Value(second));
    } else {
        m_ExceptionBatch = Value(second);
        ReportException(static_cast<int>(code));
    }
    callLog.Return(true);
}

void PluginMain::DoEndedExceptionHandling(PARAM_TYPE, PARAM_TYPE second) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    const std::string deviceId = DeviceId();
    PellixInterface* host = m_pPellixInterface;
    if (host != nullptr)
        host->EndedExceptionHandling(deviceId);
    const long status = msdget(179);
    mLog.Log("scanner statis is ", status, ".");
    if (status == MSD_UNKNOWN || status == MSD_NODEVICE) {
        mLog.Log("scanner is disconnected.");
        if (host != nullptr)
            host->RequestPluginDisconnect();
    } else {
        ClaimFeedingStopped(ExceptionDetected, Value(second));
    }
    callLog.Return(true);
}

void PluginMain::TearDown() {
    std::shared_ptr<MorrowScanApiWrapper> api = Api();
    if (!api)
        return;
    // The scan ends and is joined before anything it could still hand over is freed.
    api->StopFeeding();
    api->PowerDown();
    m_ItemSetQueue.close();
    for (CItemSet* set = nullptr; m_ItemSetQueue.tryPop(set);)
        delete set;
    PutMessage(UM_FreeCurrentItemSet, nullptr, nullptr);
    if (!PluginBase::ShutdownPlugin())
        mLog.Log("ERROR: The message thread did not finish; the plug-in core is released all the same.");
    {
        std::lock_guard<std::mutex> lock(m_ApiMutex);
        m_MorrowApi.reset();
    }
    api.reset();
}

bool PluginMain::ShutdownPlugin() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    TearDown();
    return callLog.Return(true);
}

void PluginMain::ScannerCallbackGlobal(long message, void* data, void* user, long batch) {
    try {
        if (user != nullptr)
            static_cast<PluginMain*>(user)->ScannerCallback(message, data, batch);
        else if (message == 0)
            delete static_cast<CItemSet*>(data);
    } catch (...) {
        mLog.Log("ERROR: The plug-in's scan callback failed.");
    }
}

void PluginMain::ScannerCallback(long message, void* data, long batch) {
    if (message != 0) {
        const long code = static_cast<long>(reinterpret_cast<intptr_t>(data));
        mLog.Log("ERROR ", code);
        mLog.Log("PutMessage(UM_DoStartedExceptionHandling, ", code, ") start");
        PutMessage(UM_DoStartedExceptionHandling, Param(code), Param(batch));
        mLog.Log("PutMessage(UM_DoStartedExceptionHandling, ", code, ") end");
        return;
    }
    auto* set = static_cast<CItemSet*>(data);
    mLog.Log("MSGWPID_SCANNEDIMAGES");
    if (!m_ItemSetQueue.push(set, kHandOffLimit)) {
        mLog.Log("ERROR: An item set could not be handed to the message thread; its sides are released.");
        delete set;
        return;
    }
    int scanned = 0;
    {
        // Only the sets of the running batch count towards its maximum.
        std::lock_guard<std::mutex> lock(m_BatchMutex);
        scanned = batch == m_Batch ? m_ScannedItemSets++ : m_ScannedItemSets.load();
    }
    mLog.Log("PutMessage(UM_DoNewItem, ", scanned, ") start");
    PutMessage(UM_DoNewItem, Param(scanned), Param(batch));
    mLog.Log("PutMessage(UM_DoNewItem, ", scanned, ") end");
}

void PluginMain::DoNewItem(PARAM_TYPE first, PARAM_TYPE second) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, Value(first));
    CItemSet* set = nullptr;
    if (!m_ItemSetQueue.tryPop(set)) {
        mLog.Log("ERROR: No item set is waiting for this item; the message is dropped.");
        callLog.Return(false);
        return;
    }
    m_pCurrentItemSet.reset(set);
    m_CurrentItemNumber = ++m_ItemCount;
    ReportItem(set, m_CurrentItemNumber, Value(second));
    callLog.Return(true);
}

void PluginMain::ReportItem(CItemSet* set, int itemNumber, long batch) {
    const std::string deviceId = DeviceId();
    if (PellixInterface* host = m_pPellixInterface)
        host->NewItem(deviceId, itemNumber);
    bool counts = false;
    {
        std::lock_guard<std::mutex> lock(m_BatchMutex);
        counts = batch == m_Batch;
        if (counts)
            ++m_ItemsFed;
    }
    if (!counts)
        mLog.Log("Item ", itemNumber, " was scanned before the running batch began; it does not count for it.");
    DoEndOfUpstreamData(set, itemNumber);
    DoItemFinished(itemNumber, counts ? batch : -1);
}

void PluginMain::DoEndOfUpstreamData(CItemSet* set, int itemNumber) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, itemNumber);
    const std::string number = std::to_string(itemNumber);
    XmlFileInfo document;
    std::string path;
    document.AddContainer("/ItemUpstreamData", path);
    document.AddValueTranslated(path, "ItemNumber", number, true);
    document.AddValueTranslated(path, "MICR1", set != nullptr ? morrow::TranslateMicr(set->GetMICR()) : "", true);
    document.AddValueTranslated(path, "OCR1", set != nullptr ? set->GetOCR() : "", true);
    if (set != nullptr)
        ProvideImages(set, number);
    std::string text;
    document.Write(text);
    if (PellixInterface* host = m_pPellixInterface)
        host->EndOfUpstreamData(DeviceId(), text);
    callLog.Return(true);
}

void PluginMain::ProvideImages(CItemSet* set, const std::string& itemNumber) {
    QDR_CALL_LOGGER(callLog, mLog, itemNumber);
    struct Kind {
        const std::atomic<bool>& wanted;
        const char* name;
        int side;
        int colour;
        CItemSet::Slot slot;
    };
    const Kind kinds[] = {{m_NeedFrontImage1, "FrontBWImage", 0, 0, CItemSet::FrontBW},
                          {m_NeedRearImage1, "RearBWImage", 1, 0, CItemSet::RearBW},
                          {m_NeedFrontImage2, "FrontGrayscaleImage", 0, 1, CItemSet::FrontGS},
                          {m_NeedRearImage2, "RearGrayscaleImage", 1, 1, CItemSet::RearGS},
                          {m_NeedFrontImage3, "FrontColorImage", 0, 2, CItemSet::FrontCL},
                          {m_NeedRearImage3, "RearColorImage", 1, 2, CItemSet::RearCL}};
    const std::string deviceId = DeviceId();
    for (const Kind& kind : kinds) {
        if (!kind.wanted)
            continue;
        mLog.Log(kind.name);
        const std::string xml = CreateNewImageXmlString(itemNumber, static_cast<PellixSides>(kind.side),
                                                        static_cast<PellixImageColorTypes>(kind.colour));
        const char* bytes = set->address(kind.slot);
        const long size = set->size(kind.slot);
        if (bytes == nullptr)
            mLog.Log("ERROR: Item ", itemNumber, " has no ", kind.name, ".");
        if (PellixInterface* host = m_pPellixInterface)
            host->NewImage(deviceId, const_cast<char*>(bytes), static_cast<int32_t>(size), xml);
    }
}

void PluginMain::DoItemFinished(int itemNumber, long batch) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, itemNumber);
    XmlFileInfo document;
    std::string path;
    document.AddContainer("/ItemFinishedData", path);
    document.AddValueTranslated(path, "ItemNumber", std::to_string(itemNumber), true);
    document.AddValueTranslated(path, "ItemState", "PellixItemInPocket", true);
    document.AddValueTranslated(path, "ItemState#", "2", true);
    std::string text;
    document.Write(text);
    if (PellixInterface* host = m_pPellixInterface)
        host->ItemFinished(DeviceId(), text);
    bool reached = false;
    {
        std::lock_guard<std::mutex> lock(m_BatchMutex);
        reached = batch == m_Batch && m_ItemsFed == m_ItemsRequested;
    }
    if (reached)
        ClaimFeedingStopped(FeedRequestFinished, batch);
    callLog.Return(true);
}
