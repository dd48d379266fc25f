// Endorsement through the plug-in: the modes the plug-in declares per side, the endorsement
// document (sent at StartFeeding, at a new item and with a pocket decision by the driver's feeding
// and item code), and the plug-in-defined mode in which the plug-in asks for a text and the
// application is asked through ReadyToSetEndorsement.
//
// The documents follow the mode the plug-in declared; the driver base fires ReadyToSetEndorsement
// by the mode in force, which an emulated mode of the generic options can change. A side whose two
// modes differ is logged once per pair of modes.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

#include "PellixEventManager.h"
#include "Util/XmlFileInfo.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

using QDR::StringFormat::str_obj;

namespace {

// A number of a plug-in document: leading blanks, an optional sign, then decimal digits; 0 when
// there are none; saturated to the range of long.
long ReadDecimal(const std::string& text) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    return end == text.c_str() ? 0 : value;
}

PellixSides SideOf(long side) { return side == TransportRear ? TransportRear : TransportFront; }

std::string ThreadText(std::thread::id id) {
    std::ostringstream text;
    text << id;
    return text.str();
}

} // namespace

// ---- modes declared by the plug-in ----

bool ScannerPlugIn_XptDriver::DeclareEndorseMode(const std::string& deviceId, PellixSides side, int32_t mode) {
    if (!m_DeviceConnected) {
        Log().Log("ERROR: Device (", deviceId, ") is not connected. Ignoring message.");
        return false;
    }
    PellixSides which = side == TransportFront ? TransportFront : TransportRear;
    if (!EndorserWanted(which))
        return false;
    SetPluginEndorseMode(which, mode);
    return true;
}

bool ScannerPlugIn_XptDriver::EndorserWanted(PellixSides side) {
    std::lock_guard lock(m_OptionsMutex);
    return side == TransportFront ? m_GenericOptions.NeedFrontEndorser() : m_GenericOptions.NeedRearEndorser();
}

int32_t ScannerPlugIn_XptDriver::EndorserEmulatedMode(PellixSides side) {
    std::lock_guard lock(m_OptionsMutex);
    return side == TransportFront ? m_GenericOptions.GetFrontEndorserEmulatedMode()
                                  : m_GenericOptions.GetRearEndorserEmulatedMode();
}

bool ScannerPlugIn_XptDriver::UseBatchEndorseMode(std::string deviceId, PellixSides side) {
    PellixInterface::UseBatchEndorseMode(deviceId, side);
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId, side);
    return call.Return(DeclareEndorseMode(deviceId, side, 1));
}

bool ScannerPlugIn_XptDriver::UseCurrentItemEndorseMode(std::string deviceId, PellixSides side) {
    PellixInterface::UseCurrentItemEndorseMode(deviceId, side);
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId, side);
    return call.Return(DeclareEndorseMode(deviceId, side, 2));
}

bool ScannerPlugIn_XptDriver::UseNextItemEndorseMode(std::string deviceId, PellixSides side, bool early) {
    PellixInterface::UseNextItemEndorseMode(deviceId, side, early);
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId, side, early);
    return call.Return(DeclareEndorseMode(deviceId, side, early ? 4 : 5));
}

bool ScannerPlugIn_XptDriver::UsePluginDefinedEndorsementMode(std::string deviceId, PellixSides side,
                                                              std::string xml) {
    PellixInterface::UsePluginDefinedEndorsementMode(deviceId, side, xml);
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId, side, "XML");
    if (!m_DeviceConnected) {
        Log().Log("ERROR: Device (", deviceId, ") is not connected. Ignoring message.");
        return call.Return(false);
    }
    PellixSides which = side == TransportFront ? TransportFront : TransportRear;
    // Kept even when the side cannot take the mode: requests are then refused by the mode check.
    (which == TransportFront ? m_FrontPluginDefinedEndorsement : m_RearPluginDefinedEndorsement).store(true);
    bool present = which == TransportFront ? m_SorterInfo.GetFrontEndorserPresent() : m_SorterInfo.GetRearEndorserPresent();
    if (!EndorserWanted(which) || !present)
        return call.Return(false);
    SetPluginEndorseMode(which, 3);
    return call.Return(true);
}

// ---- the document ----

void ScannerPlugIn_XptDriver::NoteEndorseModeDifference(PellixSides side, int32_t declared) {
    const int32_t active = static_cast<int32_t>(GetActiveEndorseMode(side));
    std::lock_guard lock(m_EndorseModeNoteMutex);
    auto& noted = m_EndorseModeNoted[side == TransportRear ? 1 : 0];
    if (declared == active) {
        noted = {};
        return;
    }
    if (noted.valid && noted.declared == declared && noted.active == active)
        return;
    noted = {true, declared, active};
    Log().Log("Warning: ", side, " endorse mode ", str_obj(GetEndorseModeString(static_cast<PellixEndorseMode>(declared))),
              " declared by the plug-in differs from the mode in force ",
              str_obj(GetEndorseModeString(static_cast<PellixEndorseMode>(active))),
              "; the plug-in receives the documents of its declared mode.");
}

std::string ScannerPlugIn_XptDriver::GetItemEndorsementXML(PellixSides side, ItemInfo* item, bool announceOnly) {
    QDR_CALL_LOGGER(call, Log(), side, item ? item->GetDriverItemId() : -1L, announceOnly);
    const PellixSides which = SideOf(side);
    const int32_t mode = GetPluginEndorseMode(which);
    const long maxLines = which == TransportRear ? m_SorterInfo.GetRearEndorserMaxLines()
                                                 : m_SorterInfo.GetFrontEndorserMaxLines();
    if (!EndorserWanted(which) || mode == 0)
        return {};
    NoteEndorseModeDifference(which, mode);

    const bool emulatesBatch = mode == 3 && EndorserEmulatedMode(which) == 1;
    const bool currentItemDocument = mode == 2 && !announceOnly;
    if (currentItemDocument && item == nullptr) {
        Log().Log("ERROR: Unable to find item for GetItemEndorsementXML.");
        return {};
    }

    // Fixed lines, their counters and the item's lines are read in one go.
    auto lock = LockItems();
    XmlFileInfo document;
    std::string text;
    if (!document.AddContainer("EndorseText", text))
        return {};
    const std::string endorseText = text;
    if (currentItemDocument)
        document.AddValue(endorseText, "ItemNumber", "%ld", item->GetDriverItemId());
    const int parsedLines = GetParsedLineCount(which);
    std::string modeName = GetEndorseModeString(static_cast<PellixEndorseMode>(mode));
    if (mode == 1 && parsedLines == 0)
        modeName = "Batch";
    document.AddValueTranslated(endorseText, "Mode", modeName, true);

    const long ahead = m_EndorsementLookAhead.load();
    for (long line = 1; line <= maxLines; ++line) {
        std::string value;
        if (emulatesBatch)
            value = GetNItemLineOutput(which, line, ahead);
        else if (mode == 1)
            value = GetCurrentItemLineRaw(which, line);
        else if (currentItemDocument)
            value = line <= ItemInfo::EndorseLineCount ? item->GetEndorseText(which, line) : std::string();
        else
            value = GetCurrentItemLineOutput(which, line);
        if (!announceOnly)
            document.AddValueTranslated(endorseText, "Line" + std::to_string(line), value, true);
    }

    long position = 0;
    if (currentItemDocument ? item->GetEndorsementPosition(which, position)
                            : GetDefaultEndorsementPosition(which, position))
        document.AddValue(endorseText, "Position", "%ld", position);

    if (mode == 1 && parsedLines > 0) {
        std::string detail;
        document.AddContainer("OEM_Batch_Detail", detail);
        const std::string details = detail;
        document.AddValue(details, "NumberOfDetails", "%d", parsedLines);
        int k = 0;
        for (long line = 1; line <= maxLines; ++line) {
            if (!GetItemParsedToCSN(which, line))
                continue;
            std::string one;
            document.AddContainer(details + "/Detail" + std::to_string(++k), one);
            document.AddValue(one, "LineNumber", "%ld", line);
            document.AddValueTranslated(one, "PreString", GetItemPreString(which, line), true);
            document.AddValueTranslated(one, "PostString", GetItemPostString(which, line), true);
            document.AddValue(one, "CurrentNumber", "%d", GetItemNumber(which, line));
            document.AddValue(one, "Increment", "%d", GetItemIncrement(which, line));
            document.AddValue(one, "Padding", "%d", GetItemPadding(which, line));
            document.AddValue(one, "Limit", "%d", GetItemLimit(which, line));
        }
    }
    lock.unlock();

    std::string xml;
    document.Write(xml);
    WriteXmlStringToLog(xml);
    return xml;
}

// ---- sending ----

void ScannerPlugIn_XptDriver::SendEndorsementDocument(PellixSides side, const std::string& document) {
    if (!m_Plugin.IsPluginLoaded())
        return;
    std::string text = document;
    m_Plugin.SetEndorseText(GetDeviceId(), side, text);
}

// ---- the plug-in-defined mode ----

bool ScannerPlugIn_XptDriver::RequestItemEndorsement(std::string deviceId, PellixSides side, std::string xml) {
    PellixInterface::RequestItemEndorsement(deviceId, side, xml);
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId, side, "XML");
    const bool setUp = (side == TransportFront && m_FrontPluginDefinedEndorsement.load()) ||
                       (side == TransportRear && m_RearPluginDefinedEndorsement.load());
    if (!setUp) {
        Log().Log(side, " endorser not setup for plug-in defined endorsement mode. RequestItemEndorsement ignored.");
        return call.Return(false);
    }
    const int32_t emulated = EndorserEmulatedMode(side);
    // An emulated batch takes its text from the fixed lines ahead; the application is not asked.
    bool result = emulated != 1 && OnRetrieveEndorsementFromApp(side, EndorseModeNextItem);
    std::string document = GetItemEndorsementXML(side, nullptr, false);
    m_EndorsementLookAhead.fetch_add(1);
    SendEndorsementDocument(side, document);
    return call.Return(result);
}

bool ScannerPlugIn_XptDriver::OnRetrieveEndorsementFromApp(PellixSides side, PellixEndorseMode mode) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, mode);
    XmlFileInfo document;
    std::string path;
    document.AddContainer("ReadyToSetEndorsmentEvent", path);
    document.AddValue(path, "Side", "%d", static_cast<int>(side));
    document.AddValue(path, "EndorseMode", "%d", static_cast<int>(mode));
    std::string xml;
    document.Write(xml);

    if ((side == TransportRear && !EndorserWanted(TransportRear)) ||
        (side == TransportFront && !EndorserWanted(TransportFront))) {
        Log().Log("ERROR: ", side, " endorser not enabled. Returning.");
        return call.Return(false);
    }
    if (side != TransportFront && side != TransportRear) {
        Log().Log("ERROR: Invalid side ", static_cast<long>(side), ". Returning.");
        return call.Return(false);
    }
    Log().Log("AT ", ThreadText(m_CreatorThread), " PT ", ThreadText(std::this_thread::get_id()));
    if (std::this_thread::get_id() == m_CreatorThread) {
        OnPluginDoReadyToSetEndorsmentEvent(reinterpret_cast<QDR::Thread::PARAM_TYPE>(&xml), nullptr);
    } else if (OnMessageThread()) {
        OnPluginDoReadyToSetEndorsmentEvent(reinterpret_cast<QDR::Thread::PARAM_TYPE>(&xml), nullptr);
    } else {
        Log().Log("m_MsgQueue.PutMessageAndWait(      UM_OnPluginReadyToSetEndorsementEvent,      &XML)");
        // Not waited for while the plug-in is being unloaded (the unloading waits for this thread),
        // nor beyond the bound.
        if (!HandOverToMessageThread(UM_OnPluginReadyToSetEndorsementEvent, xml)) {
            Log().Log("ERROR: The application is not asked for the text.");
            return call.Return(false);
        }
    }
    return call.Return(true);
}

void ScannerPlugIn_XptDriver::OnPluginDoReadyToSetEndorsmentEventPosted(QDR::Thread::PARAM_TYPE first,
                                                                        QDR::Thread::PARAM_TYPE) {
    RunHandOff(first, &ScannerPlugIn_XptDriver::OnPluginDoReadyToSetEndorsmentEvent);
}

void ScannerPlugIn_XptDriver::OnPluginDoReadyToSetEndorsmentEvent(QDR::Thread::PARAM_TYPE first,
                                                                QDR::Thread::PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    if (first == nullptr) {
        Log().Log("ERROR: No ReadyToSetEndorsement document. Ignoring message.");
        return;
    }
    XmlFileInfo document;
    document.Read(*reinterpret_cast<const std::string*>(first));
    long side = ReadDecimal(document.GetValue("/ReadyToSetEndorsmentEvent/Side", true));
    long mode = ReadDecimal(document.GetValue("/ReadyToSetEndorsmentEvent/EndorseMode", true));
    if (PellixEventManager* events = EventManager())
        events->FireOnTransportReadyToSetEndorsement(static_cast<PellixSides>(side), static_cast<PellixEndorseMode>(mode));
}

// ---- the application's texts ----

bool ScannerPlugIn_XptDriver::SetEndorseText(PellixSides side, long line, const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, line, str_obj(text));
    return call.Return(PellixDriverBase::SetEndorseText(side, line, text));
}

bool ScannerPlugIn_XptDriver::SetFixedEndorseText(PellixSides side, long line, const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), side, line, str_obj(text));
    return call.Return(PellixDriverBase::SetFixedEndorseText(side, line, text));
}
