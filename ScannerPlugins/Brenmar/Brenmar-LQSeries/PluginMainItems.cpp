// Per-item specialities inside the hand-shake: franking, the VU30's second pass, the PW7200's
// double-feed override, the application's endorsement text and the virtual endorsement.

#include "BrenmarSettings.h"
#include "PluginLogging.h"
#include "PluginMain.h"
#include "Util/stdString.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

PELLIX_PLUGIN_FILE_LOG()

using QDR::Util::stdString::equalToNoCase;

namespace {

// Application text inside the batch endorsement, which the library formats: every "%" is doubled
// so that only the plug-in's own number field is a directive.
std::string Literal(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

// The endorsement as the printer shows it: the doubled "%" of Literal() single again.
std::string Printed(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        out += text[at];
        if (text[at] == '%' && at + 1 < text.size() && text[at + 1] == '%')
            ++at;
    }
    return out;
}

// The length of `text` cut to at most `limit`, never inside a "%%" pair or the number field.
size_t CutOutsideDirectives(const std::string& text, size_t limit) {
    size_t at = 0, kept = 0;
    while (at < text.size()) {
        size_t next = at + 1;
        if (text[at] == '%') {
            next = at + 1;
            if (next < text.size() && text[next] == '%') {
                ++next;
            } else {
                while (next < text.size() && text[next] >= '0' && text[next] <= '9')
                    ++next;
                if (next < text.size())
                    ++next; // the conversion letter
            }
        }
        if (next > limit)
            break;
        kept = at = next;
    }
    return kept;
}

} // namespace

void PluginMain::FrankItem() {
    QDR_CALL_LOGGER(callLog, mLog);
    BrmAPI* driver = Driver();
    if (driver == nullptr)
        return;
    const bool re240 = ScannerInfo().find("240") != std::string::npos || m_ScannerModel == 240;
    const bool vu30 = m_ScannerModel == 30 && GenericTrue("/GenericOptions/OptionalDevices/NeedFrontStamp");
    if (!re240 && !vu30)
        return;
    const std::string text = m_GenericOptions.GetValue("/GenericOptions/FrontStamp/StaticPosition");
    const long long position = std::strtoll(text.c_str(), nullptr, 10);
    // The library takes the position in tenths, as an int.
    if (position > INT_MAX / 10 || position < INT_MIN / 10) {
        mLog.Log("ERROR: ", "StaticPosition ", text, " is out of range; the item is not franked");
        return;
    }
    if (driver->BRMSetFrank(1, static_cast<int>(position) * 10, 0) != 1)
        mLog.Log("ERROR: ", "BRMSetFrank did not succeed");
}

void PluginMain::DoSecondPassProcessing() {
    QDR_CALL_LOGGER(callLog, mLog);
    BrmAPI* driver = Driver();
    if (driver == nullptr)
        return;
    char second[256] = {};
    char resolved[256] = {};
    if (m_EndorserAvailable && GenericTrue("/GenericOptions/OptionalDevices/NeedRearEndorser") &&
        ((m_ScannerModel == 30 && m_TwoPassProcessing) || !m_UseBatchMode)) {
        const std::string text = FixedEndorseText();
        SendFixedEndorseToScanner(TransportRear, 1, text.c_str());
    }
    CheckForKELDError(driver->KELDSetParam(191, 1), "CFG_SCAN_MODE");
    int result = 0;
    {
        // The feeding thread waits for this item's output, so the lock is free; it keeps every
        // scan under the one lock all the same.
        std::lock_guard<std::mutex> lock(m_ScanMutex);
        result = driver->BRMScan(m_ScanTargets[FrontBitonalArea], m_ScanTargets[RearBitonalArea],
                                 m_ScanTargets[FrontGrayArea], m_ScanTargets[RearGrayArea], second, &m_ImageQuality,
                                 &m_Contrast, m_DocumentStatus);
    }
    second[sizeof second - 1] = '\0';
    CheckForKELDError(result, "BRMScan");
    if (result < 0)
        return;
    char first[256] = {};
    const std::string firstLine = TextOf(m_FirstPassMicr);
    std::strncpy(first, firstLine.c_str(), sizeof first - 1);
    const int r = driver->BRMResolveTwoPassMICR(first, second, resolved);
    resolved[sizeof resolved - 1] = '\0';
    CheckForKELDError(r, "BRMResolveTwoPassMICR");
    if (r >= 0) {
        const std::string line = convertMicrSymbols(resolved);
        std::lock_guard<std::mutex> lock(m_TextMutex);
        m_MicrLine = line;
    }
}

void PluginMain::CreatingNewItemForDoubleFeedOverride() {
    QDR_CALL_LOGGER(callLog, mLog);
    PostAndWait(UM_DoNewItem, "PutMessage(UM_DoNewItem)", m_hNewItemEventFired, "m_hNewItemEventFired");
}

void PluginMain::HandleDFDOverride() {
    QDR_CALL_LOGGER(callLog, mLog);
    if (!m_SortingByPC)
        CreatingNewItemForDoubleFeedOverride();
    if (m_bStopping)
        return;
    const std::string number = std::to_string(m_NewItemNumber.load());
    if (m_NeedFrontImage1)
        DeliverImage(FrontBitonalArea, number, TransportFront, ImageColorTypeBitonal, false, 0, 0);
    else if (m_NeedFrontImage2)
        DeliverImage(FrontGrayArea, number, TransportFront, ImageColorTypeGrayscale, false, 0, 0);
    else if (m_NeedFrontImage3)
        DeliverImage(FrontGrayArea, number, TransportFront, ImageColorTypeColor, false, 0, 0);
    const std::string micr = convertMicrSymbols(TextOf(m_MicrLine));
    XmlFileInfo document;
    std::string path;
    document.AddContainer("/ItemData", path);
    document.AddValueTranslated(path, "ItemNumber", number, true);
    document.AddValueTranslated(path, "MICR1", micr, true);
    std::string text;
    document.Write(text);
    {
        std::lock_guard<std::mutex> lock(m_TextMutex);
        m_MicrLine = micr;
        m_DFDDecision = "DoNotOverrideDFD";
    }
    // An answer left from an earlier double feed must not pass for this one's.
    m_hDFDDecisionDelivered.Reset();
    m_WaitingForDFDDecision = true;
    if (PellixInterface* host = Host())
        host->SendPassThroughMessage(DeviceId(), text);
    mLog.Log("PutMessage(UM_ScannerDFDCallback)");
    PutMessage(UM_ScannerDFDCallback, nullptr, nullptr);
    mLog.Log("Waiting for m_hDFDPassthroughEventFired . . .");
    if (!m_hDFDPassthroughEventFired.Wait(BrenmarLQ::Scaled(BrenmarLQ::HandShakeWaitMs)))
        mLog.Log("ERROR: ", "The double-feed event was not fired in time; the item is not overridden.");
    mLog.Log("Reset m_hDFDPassthroughEventFired");
    m_hDFDPassthroughEventFired.Reset();
    if (m_bStopping)
        return;
    if (!m_WaitingForDFDDecision) {
        mLog.Log("Reset m_hDFDDecisionDelivered");
        m_hDFDDecisionDelivered.Reset();
    }
    while (equalToNoCase(TextOf(m_DFDDecision), "DeferDFDDecision") && !m_bStopping && !m_bStopFeedingRequested) {
        mLog.Log("DFD decision deferred.");
        m_WaitingForDFDDecision = true;
        mLog.Log("Waiting for m_hDFDDecisionDelivered . . .");
        if (!m_hDFDDecisionDelivered.Wait(BrenmarLQ::Scaled(BrenmarLQ::DeferredDecisionWaitMs))) {
            mLog.Log("ERROR: ", "No double-feed decision came in time; the item is not overridden.");
            m_WaitingForDFDDecision = false;
            break;
        }
        mLog.Log("Reset m_hDFDDecisionDelivered");
        m_hDFDDecisionDelivered.Reset();
    }
}

PluginMain::EndorseComposition PluginMain::ComposeEndorseText(const std::string& xml, int lines, size_t maxLength) {
    EndorseComposition out;
    XmlFileInfo document;
    document.Read(xml);
    const auto value = [&](const std::string& at) { return document.GetValue(at, true); };
    const std::string position = value("/EndorseText/Position");
    if (!position.empty()) {
        out.position = std::atoi(position.c_str());
        out.positionGiven = true;
    }
    const auto line = [&](int i) { return value("/EndorseText/Line" + std::to_string(i)); };
    std::string& text = out.text;
    if (!equalToNoCase(value("/EndorseText/Mode"), "OEM_Batch")) {
        text = Literal(line(1));
        if (lines == 4)
            for (int i = 2; i <= 4; ++i)
                text += "\n" + Literal(line(i));
    } else {
        const std::string detail = "/OEM_Batch_Detail/Detail1/";
        out.batch = true;
        const std::string pre = Literal(value(detail + "PreString"));
        const std::string post = Literal(value(detail + "PostString"));
        out.currentNumber = std::atoi(value(detail + "CurrentNumber").c_str());
        out.increment = std::atoi(value(detail + "Increment").c_str());
        // The library's batch formatter takes a field width of one digit.
        const int padding = std::clamp(std::atoi(value(detail + "Padding").c_str()), 0, 9);
        out.limit = std::atoi(value(detail + "Limit").c_str());
        const int lineNumber =
            document.PathExists(detail + "LineNumber") ? std::atoi(value(detail + "LineNumber").c_str()) : 1;
        std::string field;
        // Past the limit the lines are composed once, without the number.
        if (!(out.limit != 0 && out.limit < out.currentNumber))
            field = padding != 0 ? "%0" + std::to_string(padding) + "d" : "%d";
        for (int i = 1; i <= lines; ++i) {
            text += lineNumber != 0 && i == lineNumber ? pre + field + post : Literal(line(i));
            if (i < lines)
                text += "\n";
        }
    }
    if (text.size() >= maxLength)
        text.resize(CutOutsideDirectives(text, maxLength));
    return out;
}

bool PluginMain::SetEndorseText(std::string deviceId, PellixSides side, std::string& xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, static_cast<int32_t>(side), "...");
    if (side != TransportRear)
        return callLog.Return(false);
    if (GenericFalse("/GenericOptions/OptionalDevices/NeedRearEndorser")) {
        mLog.Log("ERROR: ", "Rear Endorser is not enabled");
        return callLog.Return(false);
    }
    const EndorseComposition composed =
        ComposeEndorseText(xml, m_MaxEndorseLines, static_cast<size_t>(std::max<int64_t>(m_MaxEndorseLineLength, 0)));
    if (composed.positionGiven) {
        m_EndorsePosition = composed.position;
        m_EndorsePositionGiven = true;
    }
    if (composed.batch) {
        m_BatchStart = composed.currentNumber;
        m_BatchIncrement = composed.increment;
        BrmAPI* driver = Driver();
        // The library keeps a limit until it is switched off (equal values): "no limit" must do so.
        if (driver != nullptr && composed.limit == 0)
            driver->BRMBatchPrintLimit(0, 0);
        else if (driver != nullptr && composed.limit >= composed.currentNumber)
            driver->BRMBatchPrintLimit(composed.limit < INT_MAX ? composed.limit + 1 : INT_MAX, 0);
    }
    const std::string& text = composed.text;
    {
        std::lock_guard<std::mutex> lock(m_TextMutex);
        m_EndorseText = text;
    }
    const bool vu30TwoPass = m_ScannerModel == 30 && m_TwoPassProcessing;
    if (m_PellixState == TransportFeeding && m_UseBatchMode && !vu30TwoPass) {
        mLog.Log("Call to SetFixedEndorseText ignored due to unexpected results when feeding!");
        return callLog.Return(false);
    }
    if (vu30TwoPass) {
        mLog.Log("Scanner is a VU30 and is in two pass mode . Endorsement is set in later processing");
        return callLog.Return(true);
    }
    if (m_ScannerModel == 7200 || m_ScannerModel == 440) {
        m_EndorseTextChanged = true;
        return callLog.Return(true);
    }
    if (!m_UseBatchMode) {
        mLog.Log("Not feeding in batch mode.");
        SendFixedEndorseToScanner(TransportRear, 1, Printed(text).c_str());
    }
    return callLog.Return(true);
}

// The stored text is the library's batch form; the fixed endorsement is drawn unformatted.
std::string PluginMain::FixedEndorseText() const { return Printed(TextOf(m_EndorseText)); }

std::string PluginMain::BatchEndorseText(size_t capacity) const {
    std::string text = TextOf(m_EndorseText);
    if (capacity != 0 && text.size() >= capacity)
        text.resize(CutOutsideDirectives(text, capacity - 1));
    return text;
}

void PluginMain::SendVirtualEndorsement(const std::string& text) {
    BrmAPI* driver = Driver();
    if (driver == nullptr)
        return;
    char buffer[240] = {};
    std::strncpy(buffer, text.c_str(), sizeof buffer - 1);
    char font[256] = {};
    const std::string fontName = TextOf(m_VirtualFontName);
    std::strncpy(font, fontName.c_str(), sizeof font - 1);
    const int mode = m_VirtualEndorsementMode;
    const auto send = [&](unsigned side) {
        return driver->BRMScanVirtualEndorsement(buffer, 0, side, m_BatchStart, m_BatchIncrement, m_TextHeightPixels,
                                                 m_PixelsFromEdge, m_PixelsFromTop, m_VirtualUseBold,
                                                 m_VirtualUseItalic, m_RotateDirection, 0, 0, 0, 0, font);
    };
    m_LastVirtualEndorsementResult = mode == 3 ? (send(1), send(2)) : send(static_cast<unsigned>(mode));
}
