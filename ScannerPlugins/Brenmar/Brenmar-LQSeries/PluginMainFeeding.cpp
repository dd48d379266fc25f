// Feeding: the core's feeding calls, the feeding thread with its per-item loop and its hand-shake
// with the message thread, the ManualDrop timer, and the pocket choice inside the scan.

#include "BrenmarSettings.h"
#include "BrmAPITrace.h"
#include "PluginLogging.h"
#include "PluginMain.h"
#include "Util/stdString.h"

#include <cstring>

PELLIX_PLUGIN_FILE_LOG()

using QDR::Thread::PARAM_TYPE;
using QDR::Util::stdString::equalToNoCase;

namespace {

PARAM_TYPE Reason(PellixFeedingStoppedReasons reason) {
    return reinterpret_cast<PARAM_TYPE>(static_cast<intptr_t>(reason));
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

} // namespace

bool PluginMain::StartFeeding(std::string deviceId, PellixFeedSources source, int count) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, static_cast<int32_t>(source), count);
    // A second start would reset the run's counts, and its feed start would join the running
    // thread from the message thread the thread waits on.
    if (m_PellixState == TransportFeeding) {
        mLog.Log("ERROR: ", "StartFeeding while feeding");
        return callLog.Return(false);
    }
    BrmAPI* driver = Driver();
    if (driver == nullptr || !PluginBase::StartFeeding(deviceId, source, count))
        return callLog.Return(false);
    m_BatchScanning = false;
    m_PrefeedBatchItems = driver->KELDGetParam(211);
    mLog.Log("Prefeed Batch Items: [", m_PrefeedBatchItems.load(), "]");
    m_FeedSource = source;
    m_bStopFeedingRequested = false;
    m_bEjectAfterException = true;
    m_bFeedingThreadRunning = false;
    m_ItemsToFeed = count;
    m_ItemsFed = 0;
    const int type = driver->GetScannerType();
    if (type == 501 && source == FeedSourceCardScanner) {
        CheckForKELDError(driver->KELDSetParam(160, 0), "CFG_MISC_SCANBATCH_ENABLE 0");
        driver->KELDSetParam(314, 1);
        if (driver->KELDGetParam(6) == 1)
            driver->KELDSetParam(6, 4);
    } else {
        if (type == 501)
            driver->KELDSetParam(314, 0);
        const std::string model = ScannerInfo() + " " + std::to_string(m_ScannerModel.load());
        bool family = false;
        for (const char* name : {"230", "240", "500", "440", "7200"})
            family = family || Contains(model, name);
        m_BatchScanning = family && (count == 0 || m_PrefeedBatchItems < count) && m_UseBatchMode;
    }
    {
        std::lock_guard<std::mutex> idle(m_IdleMutex);
        SetDeviceState(deviceId, DeviceState_Feeding);
        m_PellixState = TransportFeeding;
    }
    PutMessage(UM_StartFeedingRequest, nullptr, nullptr);
    return callLog.Return(true);
}

bool PluginMain::StopFeeding(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    if (!PluginBase::StopFeeding(deviceId))
        return callLog.Return(false);
    m_bStopFeedingRequested = true;
    if (BrmAPI* driver = Driver(); driver != nullptr && (m_ScannerModel == 7200 || m_ScannerModel == 501))
        driver->KELDSetParam(178, 1);
    if (m_WaitingForDFDDecision.exchange(false)) {
        mLog.Log("Set m_hDFDDecisionDelivered");
        m_hDFDDecisionDelivered.Set();
    }
    return callLog.Return(true);
}

bool PluginMain::FeedingStopped(PellixFeedingStoppedReasons reason) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, static_cast<int32_t>(reason));
    // Ready before the core hears it: the application may start the next request from its event.
    m_PellixState = TransportReadyToFeed;
    m_EndorseOffset = 0;
    PluginBase::FeedingStopped(reason);
    return callLog.Return(true);
}

bool PluginMain::ItemCreated(std::string deviceId, int itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, itemId);
    if (!PluginBase::ItemCreated(deviceId, itemId))
        return callLog.Return(false);
    mLog.Log("Set m_hNewItemEventFired");
    m_hNewItemEventFired.Set();
    return callLog.Return(true);
}

bool PluginMain::ItemCompleted(std::string deviceId, int itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, itemId);
    return callLog.Return(PluginBase::ItemCompleted(deviceId, itemId));
}

bool PluginMain::EjectItems(std::string deviceId) { return PluginBase::EjectItems(deviceId); }

bool PluginMain::ProcessItem(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, "...");
    if (!PluginBase::ProcessItem(deviceId, xml))
        return callLog.Return(false);
    FrankItem();
    XmlFileInfo document;
    document.Read(xml);
    m_TargetLogicalPocket = std::atoi(document.GetValue("/ItemProcessInstructions/TargetLogicalPocket", true).c_str());
    if ((m_ScannerModel == 7200 || m_ScannerModel == 440) && m_SortingByPC) {
        const std::string line(m_PocketCodeLineBuffer, strnlen(m_PocketCodeLineBuffer, sizeof m_PocketCodeLineBuffer));
        std::lock_guard<std::mutex> lock(m_TextMutex);
        m_MicrLine = line;
    }
    if (m_TwoPassProcessing) {
        mLog.Log("VU30 is in Two-Pass Processing Mode, Calling DoSecondPassProcessing");
        DoSecondPassProcessing();
    }
    mLog.Log("Set m_setItemOutputEventFired");
    m_setItemOutputEventFired.Set();
    return callLog.Return(true);
}

bool PluginMain::SuspendItem(std::string deviceId, int itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, itemId);
    if (!PluginBase::SuspendItem(deviceId, itemId))
        return callLog.Return(false);
    if (m_TwoPassProcessing)
        return callLog.Return(true);
    mLog.Log("ERROR: ", "SuspendItem()", "Enable two pass processing.");
    return callLog.Return(false);
}

bool PluginMain::GetPocketStatus(int* full, int pocket) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, pocket);
    BrmAPI* driver = Driver();
    if (full == nullptr)
        return callLog.Return(false);
    *full = -1;
    if (driver == nullptr || m_ScannerModel != 7200 || (pocket != 1 && pocket != 2))
        return callLog.Return(false);
    const int status = driver->KELDGetParam(224);
    // A status word has bit 31 set and reads negative too: only the library's error range fails.
    if (status <= -1 && status >= -999)
        return callLog.Return(false);
    *full = (static_cast<uint32_t>(status) >> (pocket == 2 ? 16 : 15)) & 1u;
    return callLog.Return(true);
}

bool PluginMain::Debug_Log(std::string text) {
    PellixInterface* host = Host();
    return host != nullptr && host->SendOEMLoggingMessage(text.c_str());
}

// The start of a feed request, on the message thread.
void PluginMain::OnStartFeedingRequest(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(callLog, mLog);
    BrmAPI* driver = Driver();
    // A start still queued at the shut-down finds the library closed.
    if (driver == nullptr || m_bStopping)
        return;
    BrmTrace::HoldTheLibraryAtExit();
    std::memset(m_OcrBuffer, 0, sizeof m_OcrBuffer);
    m_NewItemNumber = 0;
    m_UpstreamItemNumber = 0;
    m_FinishedItemNumber = 0;
    m_WaitingForDFDDecision = false;
    // Items fed ahead in an earlier run are gone by now (taken, or cleared when its exception
    // ended): a count left from it would take items after this run's stop.
    BatchScanItemsRemaining = 0;
    if (m_BatchScanning && m_FeedSource != FeedSourceCardScanner)
        CheckForKELDError(driver->KELDSetParam(160, 1), "CFG_MISC_SCANBATCH_ENABLE 1");
    else
        CheckForKELDError(driver->KELDSetParam(160, 0), "CFG_MISC_SCANBATCH_ENABLE 0");
    if (m_ScannerModel == 7200)
        driver->KELDSetParam(222, 0);
    const std::string virtualText = TextOf(m_vEndorseText);
    mLog.Log("m_vEndorseText Length[", virtualText.size(), "], buf size[", 240, "]");
    SendVirtualEndorsement(virtualText);
    if (GenericTrue("/GenericOptions/OptionalDevices/NeedRearEndorser") && m_UseBatchMode) {
        driver->funcLQ400SetPrint(35, m_EndorseOffset, "");
        std::string text = BatchEndorseText(240);
        if (text.empty())
            text = "     ";
        else
            mLog.Log("m_EndorseText Length[", text.size(), "], buf size[", 240, "]");
        CalculateEndorsementOffset(m_EndorsePosition);
        if (m_ScannerModel == 30 && m_TwoPassProcessing) {
            mLog.Log("Scanner is a VU30 and is in two pass mode . Endorsement is set in later processing");
        } else {
            m_EndorseOffset += 200;
            char buffer[240] = {};
            std::memcpy(buffer, text.data(), text.size());
            const int result = driver->BRMBatchPrintString(buffer, static_cast<unsigned>(m_EndorseOffset.load()), 1,
                                                           m_BatchStart, m_BatchIncrement);
            m_EndorseTextChanged = false;
            if (CheckForKELDError(result, "BRMBatchPrintBMP"))
                return;
        }
    }
    if (m_FeedSource == FeedSourceManualDrop) {
        mLog.Log("Starting Manual Drop Timer");
        PellixsSetTimer(ManualDrop, 200);
        return;
    }
    const int status = driver->KELDStatus();
    if (status == 1) {
        // The thread feeds from the request's source, so that the card's one item and an empty
        // merge hopper end the request as their rules say.
        StartFeedingThread(static_cast<PellixFeedSources>(m_FeedSource.load()));
    } else if (status < 0) {
        CheckForKELDError(status, "OnStartFeedingRequest");
    } else {
        FeedingStopped(MainHopperEmpty);
        mLog.Log("PutMessage-DeviceIsIdle");
        PutMessage(UM_DeviceIsIdle, nullptr, nullptr);
    }
}

void PluginMain::JoinFeedingThread() {
    std::lock_guard<std::mutex> lock(m_FeedingThreadMutex);
    if (m_FeedingItemsThread.joinable()) {
        mLog.Log("m_FeedingItemsThread.join()");
        m_FeedingItemsThread.join();
    }
}

void PluginMain::StartFeedingThread(PellixFeedSources source) {
    JoinFeedingThread();
    std::lock_guard<std::mutex> lock(m_FeedingThreadMutex);
    static const char* const names[] = {"FeedSourceMainHopper", "FeedSourceMergeHopper", "FeedSourceManualDrop",
                                        "FeedSourceCardScanner", "FeedSourceAlternateScanner", "FeedSourceCardMSR"};
    mLog.Log("m_FeedingItemsThread started with ", source >= 0 && source <= 5 ? names[source] : "FeedSourceUnknown");
    // A release or an answer left over from the previous thread (the card turn that ends after its
    // item, an answer that came after its wait ran out) must not pass for one of this thread's.
    for (QDR::Event* event : {&m_hFeedNextItemOrStop, &m_hNewItemEventFired, &m_setItemOutputEventFired,
                              &m_ItemFinishedFired, &m_hDFDPassthroughEventFired})
        event->Reset();
    // Running before the thread starts: a thread that ends at once clears it after this.
    m_bFeedingThreadRunning = true;
    try {
        m_FeedingItemsThread = std::thread(&PluginMain::CallAPINewThread, this, source);
    } catch (...) {
        m_bFeedingThreadRunning = false;
        mLog.Log("ERROR: ", "The feeding thread could not be started.");
        PutMessage(UM_OnFeedingStopped, nullptr, Reason(ExceptionDetected));
    }
}

bool PluginMain::PellixsKillTimer(TimerConstants id) {
    StopTimer(id);
    return true;
}

void PluginMain::PellixsSetTimer(TimerConstants id, unsigned periodMs) {
    m_bManualDropTimerSet = true;
    StartTimer(id, periodMs);
}

bool PluginMain::bFeedRequestFinished() const {
    return m_ItemsToFeed > 0 && m_ItemsFed == m_ItemsToFeed;
}

void PluginMain::onTimer(unsigned id) {
    if (id != ManualDrop) {
        PluginBase::onTimer(id);
        return;
    }
    PellixsKillTimer(ManualDrop);
    if (!m_bManualDropTimerSet) {
        mLog.Log("ERROR: ", "Manual drop timer event received while timer was not set; killing timer again . . .");
        PellixsKillTimer(ManualDrop);
        return;
    }
    m_bManualDropTimerSet = false;
    if (m_PellixState != TransportFeeding) {
        mLog.Log("Manual drop timer event received while Pellix was not in the TransportFeeding state; killing timer "
                 "again . . .");
        PellixsKillTimer(ManualDrop);
        return;
    }
    if (m_bStopFeedingRequested) {
        std::lock_guard<std::mutex> lock(m_FeedLoopMutex);
        if (!m_bFeedingThreadRunning) {
            PutMessage(UM_OnFeedingStopped, nullptr, Reason(FeedStopRequested));
        } else {
            mLog.Log("Set m_hFeedNextItemOrStop");
            m_hFeedNextItemOrStop.Set();
        }
        return;
    }
    BrmAPI* driver = Driver();
    const int status = driver != nullptr ? driver->KELDStatus() : -1;
    if (status == 1) {
        StartFeedingThread(FeedSourceManualDrop);
        return;
    }
    if (status < 0 && CheckForKELDError(status, "onTimer"))
        return;
    PellixsSetTimer(ManualDrop, 200);
}

PluginMain::WaitResult PluginMain::WaitForHandShake(QDR::Event& event, const char* name, unsigned long bound) {
    mLog.Log("Waiting for ", name, "...");
    const bool set = event.Wait(BrenmarLQ::Scaled(bound));
    if (m_bStopping)
        return WaitStopping;
    if (!set) {
        mLog.Log("ERROR: ", "No answer within ", BrenmarLQ::Scaled(bound), " ms while waiting for ", name, ".");
        CheckForKELDError(-604, std::string("Waiting for ") + name);
        return WaitTimedOut;
    }
    mLog.Log("Reset ", name);
    event.Reset();
    return WaitSet;
}

PluginMain::WaitResult PluginMain::PostAndWait(unsigned id, const char* postText, QDR::Event& event, const char* name) {
    if (postText != nullptr)
        mLog.Log(postText);
    PutMessage(id, nullptr, nullptr);
    return WaitForHandShake(event, name, BrenmarLQ::HandShakeWaitMs);
}

void PluginMain::CallAPINewThread(PluginMain* plugin, PellixFeedSources source) {
    PluginMain& p = *plugin;
    try {
        while (p.OnFeedNextItemOrStop(source)) {
            WaitResult waited = p.WaitForHandShake(p.m_hFeedNextItemOrStop, "m_hFeedNextItemOrStop",
                                                    BrenmarLQ::HandShakeWaitMs);
            // A time-out is reported as an exception: its end releases the next turn.
            if (waited == WaitTimedOut)
                waited = p.WaitForHandShake(p.m_hFeedNextItemOrStop, "m_hFeedNextItemOrStop",
                                            BrenmarLQ::HandShakeWaitMs);
            if (waited == WaitStopping)
                break;
            if (waited == WaitTimedOut && p.LeaveTheStopToTheExceptionsEnd())
                break;
        }
    } catch (...) {
        mLog.Log("ERROR: ", "The feeding thread ended with an exception.");
    }
    std::lock_guard<std::mutex> lock(p.m_FeedLoopMutex);
    if (!p.m_bStopping && p.m_PellixState == TransportFeeding && source == FeedSourceManualDrop &&
        !p.bFeedRequestFinished()) {
        mLog.Log("Setting ManualDrop Timer Backup from API Thread");
        p.PellixsSetTimer(ManualDrop, 200);
    }
    p.m_bFeedingThreadRunning = false;
}

// The waits for the next turn ran out while an exception is still open: the turn would end the
// request before the core has heard the exception's end, and the core would then drop that end.
// Unless the end has released the turn meanwhile, the thread ends and the end stops the request.
bool PluginMain::LeaveTheStopToTheExceptionsEnd() {
    std::lock_guard<std::mutex> lock(m_FeedLoopMutex);
    if (!m_bExceptionOccurred)
        return false;
    if (m_hFeedNextItemOrStop.Wait(0)) {
        mLog.Log("Reset m_hFeedNextItemOrStop");
        m_hFeedNextItemOrStop.Reset();
        return false;
    }
    mLog.Log("The exception is still open: its end stops the feed request.");
    m_bFeedingThreadRunning = false;
    return true;
}

bool PluginMain::OnFeedNextItemOrStop(PellixFeedSources source) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, static_cast<int32_t>(source));
    BrmAPI* driver = Driver();
    if (m_bStopping || driver == nullptr)
        return callLog.Return(false);
    if (m_bExceptionOccurred) {
        m_bExceptionOccurred = false;
        PutMessage(UM_OnFeedingStopped, nullptr, Reason(ExceptionDetected));
        return callLog.Return(false);
    }
    if (m_bStopFeedingRequested) {
        if (m_BatchScanning) {
            CheckForKELDError(driver->KELDSetParam(160, 0), "CFG_MISC_SCANBATCH_ENABLE 0");
            BatchScanItemsRemaining = driver->KELDGetParam(211);
            m_BatchScanning = false;
        }
        if (m_DoubleFeedThisItem) {
            mLog.Log("BatchScanItemsRemaining set to zero due to prior exception");
            BatchScanItemsRemaining = 0;
        }
        if (BatchScanItemsRemaining > 0) {
            mLog.Log("BatchScanItemsRemaining ", BatchScanItemsRemaining, "...Continuing");
            --BatchScanItemsRemaining;
        } else {
            mLog.Log("PutMessage(UM_OnFeedingStopped,0,FeedStopRequested)");
            PutMessage(UM_OnFeedingStopped, nullptr, Reason(FeedStopRequested));
            return callLog.Return(false);
        }
    } else if (m_ItemsToFeed > 0) {
        if (m_ItemsFed == m_ItemsToFeed) {
            CheckForKELDError(driver->KELDSetParam(160, 0), "CFG_MISC_SCANBATCH_ENABLE 0");
            mLog.Log("PutMessage(UM_OnFeedingStopped,0,FeedRequestFinished)");
            PutMessage(UM_OnFeedingStopped, nullptr, Reason(FeedRequestFinished));
            return callLog.Return(false);
        }
        if (m_ItemsFed >= m_ItemsToFeed - m_PrefeedBatchItems && m_BatchScanning) {
            driver->KELDSetParam(160, 0);
            m_BatchScanning = false;
        }
    }

    ClearImageAreas();
    BuildScanTargets();
    if (m_EndorseTextChanged.exchange(false) && (m_ScannerModel == 7200 || m_ScannerModel == 440) && !m_UseBatchMode) {
        const std::string text = FixedEndorseText();
        SendFixedEndorseToScanner(TransportRear, 1, text.c_str());
    }
    if (m_ScannerModel == 30) {
        if (m_TwoPassProcessing) {
            ClearAllPrintData();
            if (equalToNoCase(UniqueText("/UniqueOptions/VU30/UseSeparateImagingOptionsSecondPass"), "true"))
                EnableImageOptions(m_GenericOptions, m_UniqueOptions);
            CheckForKELDError(driver->KELDSetParam(191, 2), "CFG_SCAN_MODE");
        } else {
            CheckForKELDError(driver->KELDSetParam(191, 0), "CFG_SCAN_MODE CFG_SCAN_MODE_FORWARD");
        }
    }
    m_DoubleFeedThisItem = false;
    m_AcceptedDoubleFeed = false;
    // The optical line is the item's own, read after its scan or not at all.
    std::memset(m_OcrBuffer, 0, sizeof m_OcrBuffer);
    {
        std::lock_guard<std::mutex> lock(m_TextMutex);
        m_OcrLine.clear();
    }

    int result = 0;
    {
        std::lock_guard<std::mutex> lock(m_ScanMutex);
        std::memset(m_CodeLineBuffer, 0, sizeof m_CodeLineBuffer);
        result = driver->BRMScan(m_ScanTargets[FrontBitonalArea], m_ScanTargets[RearBitonalArea],
                                 m_ScanTargets[FrontGrayArea], m_ScanTargets[RearGrayArea], m_CodeLineBuffer,
                                 &m_ImageQuality, &m_Contrast, m_DocumentStatus);
        BrmTrace::HoldTheLibraryAtExit();
        m_CodeLineBuffer[sizeof m_CodeLineBuffer - 1] = '\0';
        const std::string line(m_CodeLineBuffer);
        const std::string translated = convertMicrSymbols(line);
        std::lock_guard<std::mutex> text(m_TextMutex);
        m_FirstPassMicr = line;
        m_MicrLine = translated;
    }
    if (m_bTransportDead) {
        mLog.Log("Transport is Dead, returning false.");
        return callLog.Return(false);
    }
    if (result >= 0 && m_NeedFrontImage4 && m_UVCapable != 0) {
        sprintfPointer(m_ScanTargets[UltravioletArea], sizeof m_ScanTargets[UltravioletArea], Area(UltravioletArea),
                       AreaCapacity(UltravioletArea));
        m_AreaDirty[UltravioletArea] = AreaCapacity(UltravioletArea);
        long length = 0;
        result = driver->BRMScanUV(m_ScanTargets[UltravioletArea], nullptr, &length,
                                   m_UVBitonalImage ? 9 : m_UVImageAsTiff ? 1 : 4);
    }

    if (result < 0) {
        switch (result) {
        case -212:
            if (source == FeedSourceManualDrop)
                return callLog.Return(false);
            mLog.Log(source == FeedSourceMergeHopper ? "PutMessage(UM_OnFeedingStopped,0,MergeHopperEmpty)"
                                                     : "PutMessage(UM_OnFeedingStopped,0,MainHopperEmpty)");
            PutMessage(UM_OnFeedingStopped, nullptr,
                       Reason(source == FeedSourceMergeHopper ? MergeHopperEmpty : MainHopperEmpty));
            return callLog.Return(false);
        case -646:
            mLog.Log("PutMessage(UM_OnFeedingStopped,0,FeedStopRequested)");
            PutMessage(UM_OnFeedingStopped, nullptr, Reason(FeedStopRequested));
            return callLog.Return(false);
        case -241:
        case -243:
        case -244:
            CheckForKELDError(result, "BRMScan");
            if (source == FeedSourceMainHopper) {
                mLog.Log("PutMessage(UM_OnFeedingStopped,0,MainHopperEmpty)");
                PutMessage(UM_OnFeedingStopped, nullptr, Reason(MainHopperEmpty));
                return callLog.Return(false);
            }
            m_hFeedNextItemOrStop.Set();
            return callLog.Return(true);
        default:
            break;
        }
        if (result == -217 && m_ScannerModel == 7200) {
            m_DoubleFeedThisItem = true;
            HandleDFDOverride();
            if (m_bStopping)
                return callLog.Return(false);
            if (!equalToNoCase(TextOf(m_DFDDecision), "OverrideDFD")) {
                CheckForKELDError(-217, "BRMScan");
                return callLog.Return(true);
            }
            mLog.Log("DoubleFeed Decision Overriden.");
            driver->BRMAdjustBatchCounter(4, 0);
            driver->KELDEjectDocument();
            m_AcceptedDoubleFeed = true;
        } else {
            CheckForKELDError(result, "BRMScan");
            return callLog.Return(true);
        }
    }

    if (GenericTrue("/GenericOptions/OptionalDevices/NeedOcr") && m_AdaptiveThreshold) {
        std::memset(m_OcrBuffer, 0, sizeof m_OcrBuffer);
        std::memset(m_OcrConfidence, 0, sizeof m_OcrConfidence);
        const int ocr = driver->BRMScanGetOCRMicr(m_OcrBuffer, m_OcrConfidence);
        m_OcrBuffer[sizeof m_OcrBuffer - 1] = '\0';
        const std::string translated = convertOCRSymbols(m_OcrBuffer);
        {
            std::lock_guard<std::mutex> lock(m_TextMutex);
            m_OcrLine = translated;
        }
        if (driver->KELDGetParam(6) == 0)
            mLog.Log("OCR will not return with a 100 dpi bitonal image setting");
        if (ocr < 0)
            mLog.Log("OCR Micr could not be read");
    }

    // Every exception below leaves the thread waiting for the exception's end, which releases it
    // into the next turn; the turn then stops feeding with ExceptionDetected.
    const auto stopped = [&](WaitResult waited, const char* after) {
        if (waited == WaitStopping)
            return true;
        if (waited == WaitSet && m_bExceptionOccurred)
            mLog.Log(after);
        return false;
    };
    if ((m_ScannerModel == 7200 || m_ScannerModel == 440) && m_SortingByPC) {
        const WaitResult waited = PostAndWait(UM_ItemInPocket, "PutMessage(UM_ItemInPocket)", m_ItemFinishedFired,
                                              "m_ItemFinishedFired");
        return callLog.Return(waited != WaitStopping);
    }
    if (!m_AcceptedDoubleFeed) {
        const WaitResult waited = PostAndWait(UM_DoNewItem, "PutMessage(UM_DoNewItem)", m_hNewItemEventFired,
                                              "m_hNewItemEventFired");
        if (stopped(waited, "Exception occurred after NewItem returning."))
            return callLog.Return(false);
        if (waited != WaitSet || m_bExceptionOccurred)
            return callLog.Return(true);
    }
    WaitResult waited = PostAndWait(UM_DoEndOfUpstreamData, nullptr, m_setItemOutputEventFired, "m_setItemOutputEventFired");
    if (stopped(waited, "Exception occurred after SetItemOutput returning."))
        return callLog.Return(false);
    if (waited != WaitSet || m_bExceptionOccurred)
        return callLog.Return(true);
    waited = PostAndWait(UM_ItemInPocket, "PutMessage(UM_ItemInPocket)", m_ItemFinishedFired, "m_ItemFinishedFired");
    if (stopped(waited, "Exception occurred after ItemInPocket returning."))
        return callLog.Return(false);
    if (waited != WaitSet || m_bExceptionOccurred)
        return callLog.Return(true);
    if (source == FeedSourceCardScanner) {
        mLog.Log("PutMessage(UM_OnFeedingStopped,0,FeedStopRequested)");
        PutMessage(UM_OnFeedingStopped, nullptr, Reason(FeedStopRequested));
        return callLog.Return(false);
    }
    return callLog.Return(true);
}

// The library's code-line callback in sorting by the PC: runs inside the scan on the feeding thread.
void PluginMain::SetPocket() {
    QDR_CALL_LOGGER(callLog, mLog);
    BrmTrace::HoldTheLibraryAtExit();
    BrmAPI* driver = Driver();
    if (driver == nullptr)
        return;
    if (m_PellixState != TransportFeeding) {
        mLog.Log("Pellix State is ", GetTransportStateString(m_PellixState));
        return;
    }
    std::memset(m_PocketCodeLineBuffer, 0, sizeof m_PocketCodeLineBuffer);
    const int r = driver->funcLQ200GetMICR(m_PocketCodeLineBuffer, 128);
    m_PocketCodeLineBuffer[sizeof m_PocketCodeLineBuffer - 1] = '\0';
    {
        std::lock_guard<std::mutex> lock(m_TextMutex);
        m_MicrLine = m_PocketCodeLineBuffer;
    }
    if (PostAndWait(UM_DoNewItem, "PutMessage(UM_DoNewItem)...", m_hNewItemEventFired, "m_hNewItemEventFired") != WaitSet)
        return;
    if (PostAndWait(UM_DoEndOfUpstreamData, nullptr, m_setItemOutputEventFired, "m_setItemOutputEventFired") != WaitSet)
        return;
    const int pocket = m_TargetLogicalPocket - 1;
    if (m_ScannerModel == 7200)
        driver->PW7200SetPocket(r, pocket);
    else
        driver->funcSetPocket(pocket);
}

std::string PluginMain::TextOf(const std::string& member) const {
    std::lock_guard<std::mutex> lock(m_TextMutex);
    return member;
}
