// Rear endorsement: the print settings taken from the options, the lines the core hands over, and
// the text sent to the ink-jet head or drawn into the rear image.

#include "PluginMain.h"

#include "Endorsement.h"
#include "PluginLogging.h"
#include "PassThroughCommands.h"
#include "Util/XmlFileInfo.h"

#include <algorithm>
#include <utility>
#include <vector>

PELLIX_PLUGIN_FILE_LOG()

using namespace TolvanPlugin;

namespace {

constexpr int32_t TransportFeedingState = 5;
constexpr int MaxEndorseLines = 10;

} // namespace

// Runs with the options lock held: the endorse mode is announced to the core after it is let go.
void PluginMain::SetupInkjetDriverOptions(const std::string& deviceId) {
    QDR_CALL_LOGGER(call, mLog, deviceId);
    EndorseDevice device;
    device.qmark = IsQmark(deviceId);
    device.brevant = IsBrevant(deviceId);
    {
        std::lock_guard<std::mutex> lock(m_DeviceInfoMutex);
        device.dotrixPresent = m_DeviceFeatures.DotrixPresent;
    }
    device.transportSpeed = m_TransportSpeed;
    device.maxLines = m_MaxLines;
    std::lock_guard<std::mutex> lock(m_EndorseMutex);
    InkjetSetup setup;
    setup.rearStampFile = m_RearStampFile;
    setup.rearStampPosition = m_RearStampPosition;
    setup.endorsementOffset = m_EndorsementOffset;
    SetupInkjet(m_UniqueOptionsReader, m_GenericOptionsReader, device, setup);
    for (const std::string& line : setup.logLines)
        mLog.Log(line);
    m_InkjetFont = setup.font;
    m_DeviceParameters.bPrintEnable = setup.printEnable;
    m_RearStampFile = setup.rearStampFile;
    m_RearStampPosition = setup.rearStampPosition;
    m_EndorsementOffset = setup.endorsementOffset;
    m_InkjetEndorsementEnabled = setup.inkjetEndorsementEnabled;
    m_ElectronicEndorsement = ElectronicEndorsement(m_GenericOptionsReader);
    m_PendingEndorseMode = {deviceId, setup.mode, setup.beforeUpstreamData};
}

void PluginMain::AnnounceEndorseMode() {
    PendingEndorseMode pending;
    {
        std::lock_guard<std::mutex> lock(m_EndorseMutex);
        pending = std::exchange(m_PendingEndorseMode, PendingEndorseMode{});
    }
    PellixInterface* host = m_pPellixInterface;
    if (host == nullptr || pending.mode == EndorseMode::None)
        return;
    if (pending.mode == EndorseMode::CurrentItem)
        host->UseCurrentItemEndorseMode(pending.deviceId, TransportRear);
    else
        host->UseNextItemEndorseMode(pending.deviceId, TransportRear, pending.beforeUpstreamData);
}

bool PluginMain::SetEndorseText(std::string deviceId, PellixSides side, std::string& endorseXml) {
    const CoreCall inside(*this);
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, static_cast<int>(side));
    if (side != TransportRear)
        return call.Return(false);
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    XmlFileInfo document;
    document.Read(endorseXml);
    const int64_t itemNumber = LeadingNumber(document.GetValue("/EndorseText/ItemNumber", true));
    const int64_t position = LeadingNumber(document.GetValue("/EndorseText/Position", true));
    mLog.Log("Storing endorsement for: item ", itemNumber, " from ", xptId);
    const int lines = std::min(static_cast<int>(m_MaxLines), MaxEndorseLines);
    const uint64_t maxLength = m_MaxLineLength;
    const bool dotrix = m_InkjetEndorsementEnabled;
    for (int n = 1; n <= lines; ++n) {
        const std::string line =
            CutEndorseLine(document.GetValue("/EndorseText/Line" + std::to_string(n), true), maxLength);
        if (dotrix) {
            std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
            m_CheckQueue.SetEndorsement(itemNumber, n, line, 1, xptId);
        } else {
            std::lock_guard<std::mutex> lock(m_EndorseMutex);
            m_EndorseLines[n - 1] = line;
        }
    }
    if (!document.PathExists("/EndorseText/Position"))
        return call.Return(true);
    EndorsePosition applied;
    {
        std::lock_guard<std::mutex> lock(m_OptionsMutex);
        applied = ApplyEndorsePosition(position, m_PellixState == TransportFeedingState, m_DeviceParameters.bPrintEnable);
        m_DeviceParameters.bPrintEnable = applied.printEnable;
    }
    {
        std::lock_guard<std::mutex> lock(m_EndorseMutex);
        m_EndorsementOffset = applied.offset;
    }
    for (const std::string& line : applied.logLines)
        mLog.Log(line);
    return call.Return(applied.accepted);
}

bool PluginMain::SendPrintInfo(const std::string& deviceId, uint32_t itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, itemId);
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    mLog.Log("Retrieving endorsement for: item ", itemId, " from ", xptId);
    const int count = std::min(static_cast<int>(m_MaxLines), MaxEndorseLines);
    std::vector<std::string> lines;
    if (m_InkjetEndorsementEnabled) {
        std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
        for (int n = 1; n <= count; ++n)
            lines.push_back(m_CheckQueue.GetEndorsement(itemId, n, 1, xptId));
    } else {
        std::lock_guard<std::mutex> lock(m_EndorseMutex);
        lines.assign(m_EndorseLines, m_EndorseLines + count);
    }
    const std::string text = JoinEndorseLines(lines);
    mLog.Log("Sending Endorsement: ", text);
    std::string stampFile;
    int stampPosition = 0;
    SKAPI_FONT font;
    int offset = 0;
    {
        std::lock_guard<std::mutex> lock(m_EndorseMutex);
        stampFile = m_RearStampFile;
        stampPosition = stampFile.empty() ? 0 : m_RearStampPosition;
        font = m_InkjetFont;
        offset = m_EndorsementOffset;
    }
    const char* stamp = stampFile.empty() ? nullptr : stampFile.c_str();
    TolvanAPI* api = m_pTolvanAPI.get();
    bool sent = false;
    if (m_ElectronicEndorsement) {
        sent = api != nullptr && api->SKAPI_SetVirtualEndorsement(xptId, 0, text.c_str(), stamp, 0) != 0;
    } else if (IsQmark(deviceId) || IsWQmark(deviceId)) {
        mLog.Log("Q:Mark and WQ:Mark do not support physical endorsement. Returning.");
        return call.Return(false);
    } else {
        sent = api != nullptr && api->SKAPI_SendPrinterData(xptId, 0, &font, text.c_str(), static_cast<DWORD>(offset),
                                                            stamp, static_cast<DWORD>(stampPosition), 0) != 0;
    }
    if (!sent) {
        LogTolvanAPIError(deviceId);
        return call.Return(false);
    }
    // The stamp is printed once per options set-up.
    std::lock_guard<std::mutex> lock(m_EndorseMutex);
    m_RearStampFile.clear();
    return call.Return(true);
}
