// Pass-through between the application and the plug-in: the names the host answers itself, the
// /PassThroughCall documents for the others, and the documents the plug-in sends on its own
// (answers, late code lines, a disconnect reason, events for the application).
//
// One call at a time is inside the plug-in's ReceivePassThroughMessage. A call that would have to
// wait for that while the caller may be what the holder waits for is refused with a log line
// instead: a second call on the holder's own thread, and any call on the driver's message thread
// while another call is inside the plug-in (the holder may be waiting for an event that thread has
// to fire). The answer to an event is never waited for: while a call is inside the plug-in it is
// kept and sent by the holder as soon as that call returns.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

#include "PellixEventManager.h"
#include "Util/XmlFileInfo.h"
#include "Util/stdString.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <utility>

using QDR::StringFormat::str_obj;
using QDR::Util::stdString::equalToNoCase;

namespace {

long ReadDecimal(const std::string& text) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    return end == text.c_str() ? 0 : value;
}

std::string NotSupportedText(const std::string& name) {
    return "Passthrough property/method \"" + name + "\" is not supported.";
}

std::string FirstArgument(const std::vector<std::string>& arguments) {
    return arguments.empty() ? std::string() : arguments.front();
}

std::string ThreadText(std::thread::id id) {
    std::ostringstream text;
    text << id;
    return text.str();
}

} // namespace

// ---- application to plug-in ----

std::string ScannerPlugIn_XptDriver::CallPassthroughMethod(std::string& name, std::vector<std::string>& arguments,
                                                           bool* notSupported) {
    QDR_CALL_LOGGER(call, Log(), name);
    if (equalToNoCase(name, "GetPluginList"))
        return ListOfInstalledPlugins();
    if (equalToNoCase(name, "EnableFlowReporting")) {
        m_FlowReporting.store(equalToNoCase(FirstArgument(arguments), "true"));
        return "true";
    }
    if (equalToNoCase(name, "SetDeviceConnected")) {
        m_DeviceConnected.store(true);
        return PellixDriverBase::CallPassthroughMethod(name, arguments, notSupported);
    }
    if (equalToNoCase(name, "SetPluginDataDirectory")) {
        if (FirstArgument(arguments).empty()) {
            Log().Log("ERROR: SetPluginDataDirectory needs a folder. Nothing changed.");
            return "false";
        }
        SetApplicationSpecifiedDataDirectory(arguments.front());
        return "true";
    }
    if (equalToNoCase(name, "EnableOEMLoggingCallback")) {
        m_OemLogger.m_Enabled.store(equalToNoCase(FirstArgument(arguments), "true"));
        return "true";
    }
    if (equalToNoCase(name, "SelectPlugin"))
        return SelectPluginByName(FirstArgument(arguments)) ? "true" : "false";
    if (equalToNoCase(name, "GetUniqueOptions")) {
        std::string xml;
        if (m_Plugin.IsPluginLoaded() && m_Plugin.GetUniqueOptionsSupported(GetDeviceId(), xml)) {
            Log().Log("  Unique Options XML:");
            WriteXmlStringToLog(xml);
            return xml;
        }
        return {};
    }
    if (equalToNoCase(name, "GetPluginListXML"))
        return GetPluginListXML();
    if (equalToNoCase(name, "SetPageCount") &&
        GetManufacturerEndorsementParseTypeEnabled(static_cast<FixedEndorsementManager::ManufacturerEndorsementType>(1)))
        return PellixDriverBase::CallPassthroughMethod(name, arguments, notSupported);

    std::string document = BuildPassThroughXml(name, arguments);
    if (!m_Plugin.IsPluginLoaded()) {
        Log().Log("Passthrough Failed. No scanner plug-in loaded.");
        // The text says "not supported"; so does the flag.
        if (notSupported)
            *notSupported = true;
        return NotSupportedText(name);
    }
    std::string reply = ReceivePassThroughLock(GetDeviceId(), document);
    if (reply.empty())
        return PellixDriverBase::CallPassthroughMethod(name, arguments, notSupported);
    XmlFileInfo answer;
    answer.Read(reply);
    return answer.GetValue("/PassThroughReturn/Return", true);
}

bool ScannerPlugIn_XptDriver::SelectPluginByName(const std::string& displayName) {
    if (GetTransportState() != TransportShutDown)
        return false;
    // The folders are searched anew, without the choice an earlier call made; without a match the
    // list stays as that search left it.
    {
        std::lock_guard lock(m_PluginListMutex);
        m_PluginPathFilter.clear();
    }
    GetListOfPlugins();
    if (displayName.empty())
        return false;
    std::lock_guard lock(m_PluginListMutex);
    for (const ScannerPluginInfo& entry : m_PluginList) {
        if (equalToNoCase(entry.m_DisplayName, displayName)) {
            ScannerPluginInfo kept = entry;
            m_PluginList.assign(1, kept);
            // Kept for the discovery of the next start-up too.
            m_PluginPathFilter = kept.m_Path;
            return true;
        }
    }
    return false;
}

std::string ScannerPlugIn_XptDriver::BuildPassThroughXml(const std::string& name,
                                                         const std::vector<std::string>& arguments) {
    XmlFileInfo document;
    std::string path;
    document.AddContainer("PassThroughCall", path);
    document.AddValue(path, "NumberOfArgs", "%zu", arguments.size());
    document.AddValueTranslated(path, "Method", name, true);
    {
        auto lock = LockItems();
        if (ItemInfo* item = GetCurrentItem())
            document.AddValue(path, "ItemNumber", "%ld", item->GetDriverItemId());
    }
    for (size_t i = 0; i < arguments.size(); ++i)
        document.AddValueTranslated(path, "Arg" + std::to_string(i + 1), arguments[i], true);
    std::string xml;
    document.Write(xml);
    return xml;
}

bool ScannerPlugIn_XptDriver::OnMessageThread() {
    return pthread_equal(pthread_self(), m_MsgQueue.GetThreadID()) != 0;
}

std::string ScannerPlugIn_XptDriver::ReceivePassThroughLock(const std::string& deviceId, const std::string& document) {
    return ReceivePassThroughLock(deviceId, document, nullptr);
}

std::string ScannerPlugIn_XptDriver::ReceivePassThroughLock(const std::string& deviceId, const std::string& document,
                                                            const std::string* keptEvent) {
    QDR_CALL_LOGGER(call, Log(), deviceId, "XML");
    {
        std::unique_lock gate(m_PassThroughLock);
        const std::thread::id self = std::this_thread::get_id();
        // An event's answer is kept for the call inside the plug-in, decided in the same step that
        // would otherwise enter: a call that begins meanwhile cannot make it be refused.
        if (m_PassThroughBusy && keptEvent != nullptr) {
            Log().Log("A pass-through call is inside the plug-in; the answer to event ", *keptEvent,
                      " is sent when it returns.");
            m_PendingEventReturns.push_back({deviceId, document, *keptEvent});
            return {};
        }
        if (m_PassThroughBusy && m_PassThroughOwner == self) {
            Log().Log("ERROR: Pass-through call made inside a pass-through call on the same thread. Refused.");
            return {};
        }
        if (m_PassThroughBusy && OnMessageThread()) {
            Log().Log("ERROR: Pass-through call on the driver's thread while another call is inside the plug-in. "
                      "Refused.");
            return {};
        }
        if (!m_PassThroughReleased.wait_for(gate, m_PassThroughWait, [this] { return !m_PassThroughBusy; })) {
            Log().Log("ERROR: Pass-through call still inside the plug-in after ",
                      static_cast<long>(m_PassThroughWait.count()), " ms. Refused.");
            return {};
        }
        m_PassThroughBusy = true;
        m_PassThroughOwner = self;
    }
    {
        std::lock_guard lock(m_PassThroughReplyMutex);
        m_PassThroughReply.clear();
    }
    m_Plugin.ReceivePassThroughMessage(deviceId, document);
    std::string reply;
    {
        std::lock_guard lock(m_PassThroughReplyMutex);
        reply = m_PassThroughReply;
    }
    ReleasePassThroughLock();
    return reply;
}

void ScannerPlugIn_XptDriver::ReleasePassThroughLock() {
    std::unique_lock gate(m_PassThroughLock);
    // Answers to events that arrived while the call was inside the plug-in.
    while (!m_PendingEventReturns.empty()) {
        PendingEventReturn next = std::move(m_PendingEventReturns.front());
        m_PendingEventReturns.pop_front();
        gate.unlock();
        {
            std::lock_guard lock(m_PassThroughReplyMutex);
            m_PassThroughReply.clear();
        }
        Log().Log("Sending the kept answer to pass-through event ", next.eventName);
        if (m_Plugin.IsPluginLoaded())
            m_Plugin.ReceivePassThroughMessage(next.deviceId, next.document);
        gate.lock();
    }
    m_PassThroughBusy = false;
    m_PassThroughOwner = std::thread::id();
    m_PassThroughReleased.notify_all();
}

void ScannerPlugIn_XptDriver::SendPassThroughEventReturn(const std::string& eventName, const std::string& document) {
    ReceivePassThroughLock(GetDeviceId(), document, &eventName);
}

// ---- plug-in to application ----

void ScannerPlugIn_XptDriver::SendPassThroughMessage(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(call, Log(), deviceId);
    Log().Log("  Pass-through XML:");
    WriteXmlStringToLog(xml);
    PellixInterface::SendPassThroughMessage(deviceId, xml);

    XmlFileInfo document;
    document.Read(xml);
    if (document.PathExists("/PassThroughReturn/Return")) {
        std::lock_guard lock(m_PassThroughReplyMutex);
        m_PassThroughReply = xml;
        return;
    }
    if (document.PathExists("/ItemData")) {
        long id = ReadDecimal(document.GetValue("/ItemData/ItemNumber", true));
        // Looked up and written under the item lock: the driver's thread may be removing the item.
        auto lock = LockItems();
        ItemInfo* item = m_ItemList.GetItemByDriverId(id);
        if (!item) {
            Log().Log("ERROR: Received ItemData for item ", id, ", which does not exist.");
            return;
        }
        const long readers = m_SorterInfo.GetMicrReaderCount();
        for (long reader = 1; reader <= readers; ++reader)
            item->SetMicrText(reader, document.GetValue("/ItemData/MICR" + std::to_string(reader), true));
        return;
    }
    if (document.PathExists("/DisconnectStatusReasonAvailable")) {
        std::lock_guard lock(m_PluginListMutex);
        const uint64_t index = m_PluginIndex;
        if (index < m_PluginList.size()) {
            m_PluginList[index].m_AttachStatus = DeviceStatusDetached;
            m_PluginList[index].m_StatusText =
                document.GetValue("/DisconnectStatusReasonAvailable/DisconnectReason", true);
        }
        return;
    }
    if (document.PathExists("/PassThroughEvent")) {
        Log().Log("AT ", ThreadText(m_CreatorThread), " PT ", ThreadText(std::this_thread::get_id()));
        std::string copy = xml;
        if (m_ShuttingDownPlugin.load())
            return;
        if (OnMessageThread()) {
            OnPluginPassthroughEvent(reinterpret_cast<QDR::Thread::PARAM_TYPE>(&copy), nullptr);
        } else {
            Log().Log("m_MsgQueue.PutMessageAndWait(UM_OnPluginPassThroughEvent,            XMLCpy)");
            HandOverPassThroughEvent(copy);
        }
    }
}

void ScannerPlugIn_XptDriver::HandOverPassThroughEvent(const std::string& xml) {
    if (!HandOverToMessageThread(UM_OnPluginPassThroughEvent, xml))
        Log().Log("Pass-through event dropped.");
}

bool ScannerPlugIn_XptDriver::HandOverToMessageThread(uint32_t id, const std::string& xml) {
    auto handoff = std::make_shared<PassThroughEventHandoff>();
    handoff->xml = xml;
    std::unique_lock lock(m_PassThroughEventMutex);
    if (m_PluginUnloading)
        return false;
    m_PassThroughEventHandoffs.push_back(handoff);
    m_MsgQueue.PutMessage(id, reinterpret_cast<QDR::Thread::PARAM_TYPE>(handoff.get()), nullptr);
    const bool ended = m_PassThroughEventHandled.wait_for(lock, m_MessageThreadWait,
                                                          [&] { return handoff->done || m_PluginUnloading; });
    if (handoff->done)
        return true;
    // The message thread is unloading the plug-in and waits for this thread, or it is held (by a
    // window, an application's handler, a call into the plug-in): the message is dropped; the
    // message thread passes over it when it comes to it.
    std::erase(m_PassThroughEventHandoffs, handoff);
    if (!ended)
        Log().Log("ERROR: The driver's thread did not take message ", id, " within ",
                  static_cast<long long>(m_MessageThreadWait.count()), " ms. Dropped.");
    return false;
}

std::shared_ptr<ScannerPlugIn_XptDriver::PassThroughEventHandoff>
ScannerPlugIn_XptDriver::TakeHandOff(QDR::Thread::PARAM_TYPE first) {
    std::lock_guard lock(m_PassThroughEventMutex);
    auto found = std::find_if(m_PassThroughEventHandoffs.begin(), m_PassThroughEventHandoffs.end(),
                              [first](const auto& entry) { return reinterpret_cast<QDR::Thread::PARAM_TYPE>(entry.get()) == first; });
    // Gone: dropped by its sender while the plug-in was being shut down.
    if (found == m_PassThroughEventHandoffs.end())
        return nullptr;
    std::shared_ptr<PassThroughEventHandoff> handoff = *found;
    m_PassThroughEventHandoffs.erase(found);
    return handoff;
}

void ScannerPlugIn_XptDriver::MarkHandOffDone(PassThroughEventHandoff& handoff) {
    {
        std::lock_guard lock(m_PassThroughEventMutex);
        handoff.done = true;
    }
    m_PassThroughEventHandled.notify_all();
}

void ScannerPlugIn_XptDriver::FreezePluginQueue() {
    {
        std::lock_guard lock(m_PassThroughEventMutex);
        m_ShuttingDownPlugin = true;
        m_PluginUnloading = true;
    }
    m_PassThroughEventHandled.notify_all();
}

void ScannerPlugIn_XptDriver::EndPluginUnloading() {
    std::lock_guard lock(m_PassThroughEventMutex);
    m_PluginUnloading = false;
}

void ScannerPlugIn_XptDriver::RunHandOff(QDR::Thread::PARAM_TYPE first, HandOffHandler handler) {
    std::shared_ptr<PassThroughEventHandoff> handoff = TakeHandOff(first);
    if (!handoff)
        return;
    struct Done {
        ScannerPlugIn_XptDriver& driver;
        PassThroughEventHandoff& handoff;
        ~Done() { driver.MarkHandOffDone(handoff); }
    } done{*this, *handoff};
    (this->*handler)(reinterpret_cast<QDR::Thread::PARAM_TYPE>(&handoff->xml), nullptr);
}

void ScannerPlugIn_XptDriver::OnPluginPassthroughEventPosted(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE) {
    RunHandOff(first, &ScannerPlugIn_XptDriver::OnPluginPassthroughEvent);
}

void ScannerPlugIn_XptDriver::OnPluginPassthroughEvent(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    if (first == nullptr) {
        Log().Log("ERROR: No pass-through event document. Ignoring message.");
        return;
    }
    XmlFileInfo document;
    document.Read(*reinterpret_cast<const std::string*>(first));
    const std::string name = document.GetValue("/PassThroughEvent/EventName", true);
    const std::string arguments = document.GetValue("/PassThroughEvent/Arguments", true);
    const std::string skipText = document.GetValue("/PassThroughEvent/SkipDefaultHandling", true);
    const std::string itemId = document.GetValue("/PassThroughEvent/ItemId", true);
    bool skip = equalToNoCase(skipText, "true");
    if (equalToNoCase(name, "DFD_OVERRIDE_DECISION_NEEDED")) {
        // Plug-in item ids are 32-bit; a number beyond names no item.
        long id = itemId.empty() ? -1 : ReadDecimal(itemId);
        m_DoubleFeedDecisionItem.store(id >= INT32_MIN && id <= INT32_MAX ? static_cast<int32_t>(id) : -1);
    }

    const bool answerWanted = document.PathExists("/PassThroughEvent/SkipDefaultHandling");
    // An event may come while the application handles another (from a call it makes there): when
    // it ends, the other is still in progress.
    const bool outerEvent = m_InPassThroughEvent.exchange(true);
    if (!m_ShuttingDownPlugin.load()) {
        if (PellixEventManager* events = EventManager())
            events->FireOnTransportPassThroughEvent(name.c_str(), arguments.c_str(), answerWanted ? &skip : nullptr);
    }
    m_InPassThroughEvent.store(outerEvent);
    if (!answerWanted)
        return;

    XmlFileInfo answer;
    std::string path;
    answer.AddContainer("PassThroughEventReturn", path);
    answer.AddValueTranslated(path, "EventName", name, true);
    answer.AddValueTranslated(path, "SkipDefaultHandling", skip ? "true" : "false", true);
    std::string xml;
    answer.Write(xml);
    if (m_Plugin.IsPluginLoaded())
        SendPassThroughEventReturn(name, xml);
}

bool ScannerPlugIn_XptDriver::GetPellixAppID(std::string deviceId, int32_t itemId, int32_t& applicationId) {
    PellixInterface::GetPellixAppID(deviceId, itemId, applicationId);
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId, itemId);
    applicationId = 0;
    auto lock = LockItems();
    ItemInfo* item = m_ItemList.GetItemByDriverId(itemId);
    if (!item) {
        Log().Log("ERROR: GetPellixAppID for item ", static_cast<long>(itemId), ", which does not exist.");
        return call.Return(false);
    }
    applicationId = static_cast<int32_t>(item->GetItemId());
    return call.Return(true);
}
