// Exceptions from the plug-in: the InExceptionState and ExceptionComplete events, the message
// window and the plug-in's step-by-step processing of the exception.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

#include "PellixEventManager.h"
#include "UI/PellixWindowDisplay.h"
#include "XptDrivers/PluginDocumentValues.h"

using QDR::Thread::PARAM_TYPE;
using XptDocumentValues::ReadDecimal;

namespace {

// A follow-up document of this severity or more means the plug-in must be restarted.
constexpr int64_t RestartSeverity = 9;
// A starting document of this severity or more shows no window at all.
constexpr int64_t StartRestartSeverity = 10;

std::string MessageText(const XmlFileInfo& document) {
    return document.GetValue("/Exception/Description", true) + "\n\n" +
           document.GetValue("/Exception/Instructions", true);
}

} // namespace

void ScannerPlugIn_XptDriver::StartedExceptionHandling(std::string deviceId, std::string exceptionXml) {
    QDR_CALL_LOGGER(call, Log(), deviceId);
    if (!CheckConnected(deviceId))
        return;
    Log().Log("  Exception XML:");
    WriteXmlStringToLog(exceptionXml);
    QueuePluginMessage("UM_OnPluginExceptionStarted", UM_OnPluginExceptionStarted,
                       PackMessage(deviceId, exceptionXml, false, 0), nullptr);
}

void ScannerPlugIn_XptDriver::EndedExceptionHandling(std::string deviceId) {
    QDR_CALL_LOGGER(call, Log(), deviceId);
    if (!CheckConnected(deviceId))
        return;
    QueuePluginMessage("UM_OnPluginExceptionEnded", UM_OnPluginExceptionEnded, PackMessage(deviceId, "", false, 0),
                       nullptr);
}

void ScannerPlugIn_XptDriver::OnPluginExceptionStarted(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    const std::string deviceId = UnpackMessageDeviceId(first);
    const std::string xml = UnpackMessageXML(first);
    CleanupMessage(first);
    if (!CheckConnected(deviceId))
        return;

    XmlFileInfo document;
    document.Read(xml);
    const std::string description = document.GetValue("/Exception/Description", true);
    const auto type = static_cast<PellixExceptionTypes>(ReadDecimal(document.GetValue("/Exception/Type#", true)));
    const auto device = static_cast<PellixExceptionDevices>(ReadDecimal(document.GetValue("/Exception/Device#", true)));
    const int64_t oemNumber = ReadDecimal(document.GetValue("/Exception/OEM_Error/Number", true));
    const std::string oemName = document.GetValue("/Exception/OEM_Error/Name", true);
    const int64_t severity = ReadDecimal(document.GetValue("/Exception/Severity", true));
    {
        std::lock_guard<std::mutex> lock(m_ExceptionMutex);
        m_ExceptionMessage = MessageText(document);
        m_ExceptionNeedsRestart = severity >= StartRestartSeverity;
    }
    SetLastException(type, device, static_cast<long>(oemNumber), oemName);

    ExceptionInfo exception;
    exception.SetKey(oemName);
    exception.SetExceptionHandlingEnabled(ExceptionHandlingEnabled());

    HoldEvents();
    {
        // An exception that starts during another keeps the state from before the first.
        std::lock_guard lock(m_ExceptionStateMutex);
        const PellixTransportStates state = BeginDeviceException();
        if (state != TransportExceptionInProgress)
            m_StateBeforeException = state;
    }
    if (PellixEventManager* manager = EventManager())
        manager->QueueOnTransportInExceptionState(exception);
    ReleaseEvents();

    if (severity >= StartRestartSeverity)
        Log().Log("Plug-in will need to be restarted. Skipping message display to user.");

    bool osprel;
    {
        std::lock_guard<std::recursive_mutex> lock(m_OptionsMutex);
        osprel = m_GenericOptions.NeedOsprel();
    }
    if (osprel)
        SendOsprelException(type, device, std::to_string(oemNumber), oemName + ": " + description,
                            static_cast<int32_t>(severity));
}

void ScannerPlugIn_XptDriver::ReadyToFireOnTransportInExceptionState(const ExceptionInfo& exception) {
    QDR::Logging::CallLogger call(Log(), "XptDriver::ReadyToFireOnTransportInExceptionState", exception.Key());
    if (!m_Plugin.IsPluginLoaded()) {
        Log().Log("No active plug-in. Ignoring request.");
        return;
    }
    PellixDriverBase::ReadyToFireOnTransportInExceptionState(exception);

    const bool processing = m_PluginAPIVersion >= QDR::Util::VersionInfo("1.2");
    std::string message;
    bool needsRestart;
    {
        std::lock_guard<std::mutex> lock(m_ExceptionMutex);
        message = m_ExceptionMessage;
        needsRestart = m_ExceptionNeedsRestart;
    }
    if (ExceptionHandlingEnabled() && !needsRestart) {
        for (int round = 1;; ++round) {
            // A plug-in that never reports the exception processed must not hold this thread.
            if (round > MaxExceptionProcessingRounds) {
                Log().Log("ERROR: The plug-in did not finish processing the exception in ",
                          MaxExceptionProcessingRounds, " rounds. Taking it as processed.");
                break;
            }
            QDR::PopupMessageBox(message, "Pellix");
            if (!processing)
                break;
            bool finished = false;
            std::string xml;
            if (!m_Plugin.ExceptionProcessing(GetDeviceId(), finished, xml)) {
                Log().Log("ERROR: ExceptionProcessing failed. Taking the exception as processed.");
                break;
            }
            if (finished)
                break;
            XmlFileInfo document;
            document.Read(xml);
            if (document.PathExists("/Exception/Description") && document.PathExists("/Exception/Instructions"))
                message = MessageText(document);
            if (ReadDecimal(document.GetValue("/Exception/Severity", true)) >= RestartSeverity) {
                Log().Log("Plug-in will need to be restarted. Skipping message display to user.");
                break;
            }
        }
    }
    if (processing)
        m_Plugin.ExceptionProcessed(GetDeviceId());

    std::lock_guard<std::mutex> lock(m_ExceptionMutex);
    m_CurrentException = exception;
}

void ScannerPlugIn_XptDriver::OnPluginExceptionEnded(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    const std::string deviceId = UnpackMessageDeviceId(first);
    CleanupMessage(first);
    if (!CheckConnected(deviceId))
        return;
    if (m_PellixState.load() != TransportExceptionInProgress) {
        Log().Log("Not handling an exception. Ignoring message.", deviceId);
        return;
    }
    ExceptionInfo exception;
    {
        std::lock_guard<std::mutex> lock(m_ExceptionMutex);
        exception = m_CurrentException;
    }
    if (PellixEventManager* manager = EventManager())
        manager->QueueOnTransportExceptionComplete(exception);
}

void ScannerPlugIn_XptDriver::ReadyToFireOnTransportExceptionComplete(const ExceptionInfo& exception) {
    if (m_PellixState.load() == TransportShutDown)
        return;
    QDR::Logging::CallLogger call(Log(), "ScannerPlugIn_XptDriver::ReadyToFireOnTransportExceptionComplete",
                                  exception.Key());
    PellixDriverBase::ReadyToFireOnTransportExceptionComplete(exception);
    // The device went away while the event waited: the shut-down that follows moves the transport.
    if (!m_Plugin.IsPluginLoaded()) {
        Log().Log("No active plug-in. The transport stays in ", m_PellixState.load(), ".");
        return;
    }
    HoldEvents();
    {
        std::lock_guard lock(m_ExceptionStateMutex);
        SetTransportState(m_StateBeforeException.load());
    }
    ReleaseEvents();
}
