// The handlers of the plug-in's messages, run one at a time on its message thread.

#include "PluginLogging.h"
#include "PluginMain.h"

PELLIX_PLUGIN_FILE_LOG()

using QDR::Thread::PARAM_TYPE;

namespace {

std::string ItemFinishedDocument(int itemNumber, const char* state, const char* stateNumber) {
    XmlFileInfo document;
    std::string path;
    document.AddContainer("/ItemFinishedData", path);
    document.AddValueTranslated(path, "ItemNumber", std::to_string(itemNumber), true);
    document.AddValueTranslated(path, "ItemState", state, true);
    document.AddValueTranslated(path, "ItemState#", stateNumber, true);
    std::string text;
    document.Write(text);
    return text;
}

} // namespace

void PluginMain::DoNewItem(PARAM_TYPE, PARAM_TYPE) {
    ++m_ItemsInTrack;
    ++m_FedItemCount;
    ++m_ItemsFed;
    const int item = ++m_NewItemNumber;
    if (PellixInterface* host = Host())
        host->NewItem(DeviceId(), item);
}

void PluginMain::DoEndOfUpstreamData(PARAM_TYPE, PARAM_TYPE) {
    const std::string item = std::to_string(++m_UpstreamItemNumber);
    const std::string micr = convertMicrSymbols(TextOf(m_MicrLine));
    std::string ocr;
    {
        std::lock_guard<std::mutex> lock(m_TextMutex);
        m_MicrLine = micr;
        ocr = m_OcrLine;
    }
    XmlFileInfo document;
    std::string path;
    document.AddContainer("/ItemUpstreamData", path);
    document.AddValueTranslated(path, "ItemNumber", item, true);
    document.AddValueTranslated(path, "MICR1", micr, true);
    document.AddValueTranslated(path, "OCR1", ocr, true);
    std::string text;
    document.Write(text);
    if (!SortingByPCOnTheScanner())
        ProvideImages(item);
    if (PellixInterface* host = Host())
        host->EndOfUpstreamData(DeviceId(), text);
}

void PluginMain::DoItemFinished(PARAM_TYPE, PARAM_TYPE) {
    const std::string item = std::to_string(++m_FinishedItemNumber);
    XmlFileInfo document;
    std::string path;
    document.AddContainer("/ItemFinishedData", path);
    document.AddValueTranslated(path, "ItemNumber", item, true);
    document.AddValueTranslated(path, "ItemState", "PellixItemInPocket", true);
    // The code lines and images of an item the PC sorted come with its end.
    const bool sorted = SortingByPCOnTheScanner();
    if (sorted) {
        const std::string micr = convertMicrSymbols(TextOf(m_MicrLine));
        {
            std::lock_guard<std::mutex> lock(m_TextMutex);
            m_MicrLine = micr;
        }
        document.AddValueTranslated(path, "MICR1", micr, true);
        if (GenericTrue("/GenericOptions/OptionalDevices/NeedOcr")) {
            const std::string ocr = convertOCRSymbols(TextOf(m_OcrLine));
            {
                std::lock_guard<std::mutex> lock(m_TextMutex);
                m_OcrLine = ocr;
            }
            document.AddValueTranslated(path, "OCR1", ocr, true);
        }
        ProvideImages(item);
    }
    document.AddValueTranslated(path, "ItemState#", "2", true);
    std::string text;
    document.Write(text);
    --m_ItemsInTrack;
    if (PellixInterface* host = Host())
        host->ItemFinished(DeviceId(), text);
    mLog.Log("Set m_ItemFinishedFired");
    m_ItemFinishedFired.Set();
}

void PluginMain::OnItemInPocket(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(callLog, mLog);
    if (m_UpstreamItemNumber == 0) {
        mLog.Log("Unable to find item for OnItemInPocket.");
        // The feeding thread waits for this item's end: release it all the same.
        m_ItemFinishedFired.Set();
        return;
    }
    if (!m_bExceptionOccurred) {
        mLog.Log("Set m_hFeedNextItemOrStop");
        m_hFeedNextItemOrStop.Set();
    }
    PutMessage(UM_DoItemFinished, nullptr, nullptr);
}

void PluginMain::OnScannerDFDCallback(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(callLog, mLog);
    FirePassthroughEvent(DeviceId(), "DFD_OVERRIDE_DECISION_NEEDED", "", m_NewItemNumber);
    mLog.Log("Set m_hDFDPassthroughEventFired");
    m_hDFDPassthroughEventFired.Set();
}

void PluginMain::OnFeedingStopped(PARAM_TYPE, PARAM_TYPE second) {
    const auto reason = static_cast<PellixFeedingStoppedReasons>(reinterpret_cast<intptr_t>(second));
    QDR_CALL_LOGGER(callLog, mLog, static_cast<int32_t>(reason));
    if (m_FeedSource == FeedSourceManualDrop && m_bManualDropTimerSet.exchange(false))
        StopTimer(ManualDrop);
    FeedingStopped(reason);
    if (BrmAPI* driver = Driver())
        driver->KELDSetParam(178, 0);
    PutMessage(UM_DeviceIsIdle, nullptr, nullptr);
}

void PluginMain::OnDeviceIsIdle(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(callLog, mLog);
    if (m_bExceptionOccurred)
        return;
    const std::string deviceId = DeviceId();
    {
        std::lock_guard<std::mutex> idle(m_IdleMutex);
        if (m_PellixState == TransportFeeding) {
            mLog.Log("A new feed request runs; the device is not idle.");
            return;
        }
        SetDeviceState(deviceId, DeviceState_Idle);
    }
    if (PellixInterface* host = Host())
        host->DeviceIsIdle(deviceId);
}

void PluginMain::OnEndedExceptionHandling(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(callLog, mLog);
    const std::string deviceId = DeviceId();
    PellixInterface* host = Host();
    for (int n = m_ItemsInTrack; n > 0; n = m_ItemsInTrack) {
        const std::string text = ItemFinishedDocument(m_NewItemNumber - n + 1, "PellixItemDeleted", "4");
        --m_ItemsInTrack;
        if (host != nullptr)
            host->ItemFinished(deviceId, text);
    }
    BrmAPI* driver = Driver();
    if (m_bEjectAfterException && driver != nullptr) {
        if (m_BatchScanning && driver->KELDClearDocument() < 0)
            mLog.Log("ERROR: ", "KELDClearDocument did not succeed");
        if (driver->KELDEjectDocument() < 0)
            mLog.Log("ERROR: ", "KELDEjectDocument did not succeed");
    }
    m_DriverException = ExceptionNone;
    switch (m_PreviousPellixState.load()) {
    case TransportStartingCleaning:
        m_bExceptionOccurred = false;
        break;
    case TransportCleaning:
        PutMessage(UM_CleaningStopped, nullptr, nullptr);
        m_bExceptionOccurred = false;
        break;
    case TransportFeeding: {
        // A looping thread stops feeding at its next turn; otherwise the stop is posted here.
        std::lock_guard<std::mutex> lock(m_FeedLoopMutex);
        if (m_bFeedingThreadRunning) {
            mLog.Log("Set m_hFeedNextItemOrStop");
            m_hFeedNextItemOrStop.Set();
        } else if (m_bExceptionOccurred.exchange(false)) {
            // The end of a second exception finds the request already stopped by the first's.
            PutMessage(UM_OnFeedingStopped, nullptr, reinterpret_cast<PARAM_TYPE>(static_cast<intptr_t>(ExceptionDetected)));
        }
        break;
    }
    default:
        m_PellixState = m_PreviousPellixState.load();
        // Later failures must still reach the core.
        m_bExceptionOccurred = false;
        break;
    }
    if (m_bTransportDead)
        PutMessage(UM_TransportDead, nullptr, nullptr);
    if (host != nullptr)
        host->EndedExceptionHandling(deviceId);
}

void PluginMain::OnTransportDead(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(callLog, mLog);
    mLog.Log("Set m_hDFDPassthroughEventFired");
    m_hDFDPassthroughEventFired.Set();
    if (PellixInterface* host = Host())
        host->RequestPluginDisconnect();
    m_PellixState = TransportShuttingDown;
}

void PluginMain::OnCleaningStopped(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(callLog, mLog);
    CleaningStopped();
    PutMessage(UM_DeviceIsIdle, nullptr, nullptr);
}


