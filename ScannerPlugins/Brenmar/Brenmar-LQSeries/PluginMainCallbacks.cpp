// The scanner library's callbacks, the requests they lead to, and the pass-through events.

#include "PluginCallbacks.h"
#include "PluginLogging.h"
#include "PluginMain.h"

PELLIX_PLUGIN_FILE_LOG()

namespace {

// Every callback runs on a thread of the library: nothing may leave it.
template <typename F> int Guarded(const char* name, F body) {
    try {
        if (PluginMain* plugin = g_Plugin.load())
            body(*plugin);
    } catch (...) {
        mLog.Log("ERROR: ", name, " failed with an exception.");
    }
    return 0;
}

int DebugLogThunk(unsigned long data) { return BRMDebug_LogCallBack(reinterpret_cast<char*>(data)); }

} // namespace

BrmAPI::BrmCallBackType DebugLogCallBack() { return &DebugLogThunk; }

extern "C" {

int BRMSort_PocketCallBack(unsigned long) {
    return Guarded("BRMSort_PocketCallBack", [](PluginMain& p) { p.SetPocket(); });
}

int BRMStart_FeedCallBack(unsigned long) {
    return Guarded("BRMStart_FeedCallBack", [](PluginMain& p) { p.OnBRMAPIStartFeedRequestButton(); });
}

int SmartButton1_CallBack(unsigned long) {
    return Guarded("SmartButton1_CallBack", [](PluginMain& p) { p.SmartButton1(); });
}

int SmartButton2_CallBack(unsigned long) {
    return Guarded("SmartButton2_CallBack", [](PluginMain& p) { p.SmartButton2(); });
}

int SmartButton3_CallBack(unsigned long) {
    return Guarded("SmartButton3_CallBack", [](PluginMain& p) { p.OnBRMAPICleanStartedRequestButton(); });
}

int CleanDone_CallBack(unsigned long) {
    return Guarded("CleanDone_CallBack", [](PluginMain& p) { p.OnBRMAPICleanDoneRequestButton(); });
}

int CleanAbort_CallBack(unsigned long) {
    return Guarded("CleanAbort_CallBack", [](PluginMain& p) { p.OnBRMAPICleanAbortRequestButton(); });
}

int Disconnect_CallBack(unsigned long) {
    return Guarded("Disconnect_CallBack", [](PluginMain& p) { p.OnBRMAPIDisconnectRequestButton(); });
}

int Connect_CallBack(unsigned long) {
    return Guarded("Connect_CallBack", [](PluginMain& p) { p.OnBRMAPIConnectRequestButton(); });
}

int BRMDebug_LogCallBack(char* text) {
    return Guarded("BRMDebug_LogCallBack", [text](PluginMain& p) { p.SendOEMLogging(text); });
}

} // extern "C"

void PluginMain::SmartButton1() {
    BrmAPI* driver = Driver();
    if (driver == nullptr)
        return;
    if (driver->BRM_LQ500_DocsEnable() != 0) {
        driver->KELDSetParam(178, 1);
        return;
    }
    unsigned int sensors = 0;
    driver->BRM_LQ500_Sensors(&sensors);
    if ((sensors & 0xFFFFu & 0x666u) != 0)
        driver->KELDEjectDocument();
    else
        OnBRMAPIStartFeedRequestButton();
}

void PluginMain::SmartButton2() {
    BrmAPI* driver = Driver();
    if (driver != nullptr)
        driver->KELDGetParam(315);
    OnBRMAPIAAModeRequestButton();
    if (driver != nullptr)
        driver->KELDGetParam(315);
}

void PluginMain::OnBRMAPIStartFeedRequestButton() {
    QDR_CALL_LOGGER(callLog, mLog);
    FirePassthroughEvent(DeviceId(), "Key_StartFeeding", "", -1);
}

void PluginMain::OnBRMAPIAAModeRequestButton() {
    QDR_CALL_LOGGER(callLog, mLog);
    FirePassthroughEvent(DeviceId(), "Key_AAMode", "", -1);
}

void PluginMain::OnBRMAPICleanStartedRequestButton() {
    QDR_CALL_LOGGER(callLog, mLog);
    FirePassthroughEvent(DeviceId(), "Key_CleanStarted", "", -1);
}

void PluginMain::OnBRMAPICleanDoneRequestButton() {
    QDR_CALL_LOGGER(callLog, mLog);
    m_CleaningInProgress = false;
    FirePassthroughEvent(DeviceId(), "Key_CleanDone", "", -1);
    PutMessage(UM_CleaningStopped, nullptr, nullptr);
}

void PluginMain::OnBRMAPICleanAbortRequestButton() {
    QDR_CALL_LOGGER(callLog, mLog);
    m_CleaningInProgress = false;
    if (ValidateCleaningMode()) {
        FirePassthroughEvent(DeviceId(), "Key_CleanAbort", "", -1);
        PutMessage(UM_CleaningStopped, nullptr, nullptr);
    }
}

void PluginMain::OnBRMAPIDisconnectRequestButton() {
    QDR_CALL_LOGGER(callLog, mLog);
    m_ScannerConnected = false;
    if (m_CleaningInProgress.exchange(false))
        FirePassthroughEvent(DeviceId(), "Key_CleanAbort", "", -1);
    // The exception runs on the message thread, and the disconnection event after it.
    PutMessage(UM_SorterException, nullptr, reinterpret_cast<QDR::Thread::PARAM_TYPE>(static_cast<intptr_t>(-126)));
    PutMessage(UM_Disconnecting, nullptr, nullptr);
}

void PluginMain::OnDisconnecting(QDR::Thread::PARAM_TYPE, QDR::Thread::PARAM_TYPE) {
    FirePassthroughEvent(DeviceId(), "Key_Disconnecting", "", -1);
}

void PluginMain::OnBRMAPIConnectRequestButton() {
    QDR_CALL_LOGGER(callLog, mLog);
    m_ScannerConnected = true;
    FirePassthroughEvent(DeviceId(), "Key_Connecting", "", -1);
}

void PluginMain::FirePassthroughEvent(std::string deviceId, std::string eventName, std::string arguments, int itemId) {
    QDR_CALL_LOGGER(callLog, mLog, eventName, arguments);
    XmlFileInfo document;
    std::string path;
    document.AddContainer("/PassThroughEvent", path);
    document.AddValueTranslated(path, "EventName", eventName, true);
    document.AddValueTranslated(path, "Arguments", arguments, true);
    if (itemId != -1)
        document.AddValueTranslated(path, "ItemId", std::to_string(itemId), true);
    std::string text;
    document.Write(text);
    if (PellixInterface* host = Host())
        host->SendPassThroughMessage(deviceId, text);
}

void PluginMain::vDoLoggingForTheCallbackFunc(const char* text) { mLog.Log(text != nullptr ? text : "(null)"); }

void PluginMain::SendOEMLogging(const char* text) {
    PellixInterface* host = Host();
    if (host == nullptr || text == nullptr)
        return;
    host->SendOEMLoggingMessage(text);
}

bool PluginMain::CleaningStopped() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    m_PellixState = TransportChangeOptions;
    PellixInterface* host = Host();
    return callLog.Return(host != nullptr && host->OemCleaningModeFinished(DeviceId(), true));
}
