// One document's road: the front library's per-document messages become the core's item
// callbacks, with the code line translated into the core's symbols, the pocket the application
// chose, and the images and snippets as the options ask for them.

#include "PluginMain.h"

#include "PellixImageUtility.h"
#include "PluginLogging.h"
#include "Util/BoundedWrite.h"
#include "Util/stdString.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

PELLIX_PLUGIN_FILE_LOG()

using QDR::Thread::PARAM_TYPE;
using QDR::Util::ByteBuffer;
using QDR::Util::stdString::equalToNoCase;

namespace {

SorterMessageData TakeRecord(PARAM_TYPE second) {
    std::unique_ptr<SorterMessageData> record(reinterpret_cast<SorterMessageData*>(second));
    return record ? *record : SorterMessageData{};
}

void ReplaceAll(std::string& text, char from, char to) {
    for (char& c : text) {
        if (c == from)
            c = to;
    }
}

struct Symbol {
    char from;
    char to;
};
constexpr Symbol E13BTable[] = {{':', 'd'}, {'<', 'c'}, {';', 'b'}, {'=', '-'}, {'?', '!'}};
constexpr Symbol CMC7Table[] = {{':', 'c'}, {';', 'b'}, {'<', '-'}, {'=', 'e'}, {'>', 'd'}};
constexpr Symbol OCRATable[] = {{'<', 'b'}, {'>', 'd'}, {']', 'f'}};

template <size_t N> void Apply(std::string& text, const Symbol (&table)[N]) {
    for (const Symbol& symbol : table)
        ReplaceAll(text, symbol.from, symbol.to);
}

std::string Text(const char* buffer, size_t size) { return std::string(buffer, strnlen(buffer, size)); }

// A decimal integer of the document; 0 when the element is missing.
long long Number(XmlFileInfo& document, const char* path) {
    const std::string text = document.GetValue(path, true);
    return std::strtoll(text.c_str(), nullptr, 10);
}

constexpr int64_t NoPocket = -1;

} // namespace

// ---------------------------------------------------------------------------------------------
// Code lines

void PluginMain::TranslateDriverToPellixMicrCodeLine(const char* text, std::string& codeLine) {
    codeLine = text != nullptr ? text : "";
    std::string option;
    {
        std::lock_guard<std::mutex> lock(m_OptionsMutex);
        option = m_UniqueOptionsReader.GetString("MICR", "Font", "MicrAutoDetect");
    }
    int font;
    if (equalToNoCase(option, "MicrAutoDetect") || equalToNoCase(option, "Auto+OCR")) {
        font = m_DetectedMicrFont;
    } else if (equalToNoCase(option, "CMC7") || equalToNoCase(option, "CMC7+OCR")) {
        Apply(codeLine, CMC7Table);
        return;
    } else {
        font = m_MicrFontCode;
    }
    if (font == TolvanPlugin::CMC7)
        Apply(codeLine, CMC7Table);
    else
        Apply(codeLine, E13BTable);
}

void PluginMain::TranslateDriverToPellixOCRCodeLine(const std::string& fontName, const char* text,
                                                    std::string& codeLine) {
    codeLine = text != nullptr ? text : "";
    if (equalToNoCase(fontName, "OCRA") || equalToNoCase(fontName, "OCRA Numeric") ||
        equalToNoCase(fontName, "OCRA OCRB Euro"))
        Apply(codeLine, OCRATable);
    else if (equalToNoCase(fontName, "E13B") || equalToNoCase(fontName, "E13B and OCRB-UK") ||
             equalToNoCase(fontName, "E13B+OCR"))
        Apply(codeLine, E13BTable);
}

int PluginMain::GetTolvanOCRFont(const std::string& fontName) {
    static const std::pair<const char*, int> fonts[] = {
        {"E13B", 5},
        {"OCRA Numeric", 1},
        {"OCRB Numeric", 2},
        {"OCRA OCRB Euro", 3},
        {"OCRB UK", 4},
        {"OCRA", 7},
        {"OCRB", 8},
        {"1403 Numeric", 9},
        {"OCRAN 1403", 10},
        {"E13B and OCRB-UK", 6},
        {"Barcode 1D Code 128", 16},
        {"Barcode 1D Code 39", 17},
        {"Barcode 1D Interleaved 2 of 5", 19},
        {"Barcode 1D UPCA", 19},
        {"Barcode 1D EAN13", 20},
        {"Barcode 1D UPCE", 21},
        {"Barcode 1D EAN8", 22},
        {"Barcode 2D PDF417", 23},
    };
    for (const auto& [name, number] : fonts) {
        if (equalToNoCase(fontName, name))
            return number;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Helpers of the item road

void PluginMain::Release(const char* text, int line) {
    if (MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow) {
        mLog.Log(text);
        receiver->SignalThreadToContinue();
    } else {
        mLog.Log("No window intialized, Line ", line);
    }
}

void PluginMain::SetOcrLine(uint32_t documentId, int reader, const std::string& codeLine, uint32_t xptId) {
    std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
    m_CheckQueue.SetOCR(documentId, reader, codeLine, 1, xptId);
}

std::string PluginMain::GetOcrLine(uint32_t documentId, int reader, uint32_t xptId) {
    std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
    return m_CheckQueue.GetOCR(documentId, reader, 1, xptId);
}

void PluginMain::FreeItemPtr(uint32_t documentId, uint32_t xptId) {
    void* pointer = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
        if (m_CheckQueue.GetItemPtr(documentId, pointer, xptId) && pointer != nullptr)
            m_CheckQueue.SetItemPtr(documentId, nullptr, xptId);
    }
    delete static_cast<ByteBuffer*>(pointer);
}

void PluginMain::ClearCheckQueue() {
    std::vector<ByteBuffer*> kept;
    {
        std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
        int64_t itemId = 0, deviceId = 0;
        while (m_CheckQueue.GetItemIdByIndex(itemId, deviceId, 0)) {
            void* pointer = nullptr;
            if (m_CheckQueue.GetItemPtr(itemId, pointer, deviceId) && pointer != nullptr)
                kept.push_back(static_cast<ByteBuffer*>(pointer));
            if (!m_CheckQueue.Dequeue(itemId, deviceId))
                break;
        }
    }
    for (ByteBuffer* buffer : kept)
        delete buffer;
}

std::string PluginMain::UpstreamDataXml(uint32_t documentId, uint32_t xptId, bool withOcr) {
    std::string micr;
    {
        std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
        micr = m_CheckQueue.GetMICR(documentId, 1, 1, xptId);
    }
    XmlFileInfo document;
    std::string path;
    document.AddContainer("/ItemUpstreamData", path);
    document.AddValueTranslated(path, "ItemNumber", std::to_string(documentId), true);
    document.AddValueTranslated(path, "MICR1", micr, true);
    if (withOcr) {
        for (int reader = 1; reader <= 2; ++reader) {
            const std::string ocr = GetOcrLine(documentId, reader, xptId);
            if (!ocr.empty())
                document.AddValueTranslated(path, "OCR" + std::to_string(reader), ocr, true);
        }
    }
    std::string xml;
    document.Write(xml);
    return xml;
}

// ---------------------------------------------------------------------------------------------
// The document messages

void PluginMain::OnSorterNewDocument(PARAM_TYPE, PARAM_TYPE second) {
#ifdef PELLIX_HOP_TIMES
    pellixhops::Mark(pellixhops::PluginPick, 2);
#endif
    const SorterMessageData record = TakeRecord(second);
    const std::string& deviceId = record.DeviceSerialNumber;
    const auto documentId = static_cast<uint32_t>(record.Value);
    const uint32_t xptId = record.XptID;
    QDR_CALL_LOGGER(call, mLog, documentId);
    {
        std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
        m_CheckQueue.Add(documentId, true, false, xptId);
    }
    const int fed = ++m_ItemsFed;
    if (m_ItemsRequested >= 2 && fed == m_ItemsRequested) {
        m_FeedingStoppedReason = FeedRequestFinished;
        CallScannerApiStopFeeding(deviceId);
    }
    if (IsWQmark(deviceId) && m_pTolvanAPI) {
        DWORD type = 0;
        if (m_pTolvanAPI->SKAPI_GetDocumentType(xptId, documentId, &type) != 0) {
            m_CurrentDocumentType = type;
            mLog.Log("In OnSorterNewDocument, current doc is type: ", type);
        } else {
            LogTolvanAPIError(deviceId);
            // Not the previous document's type: an unread type is a check.
            m_CurrentDocumentType = 0;
        }
    }
    FirePassthroughEvent(deviceId, "CAN_SET_NEXT_ENDORSE_TEXT", std::to_string(documentId));
    if (PellixInterface* host = m_pPellixInterface)
        host->NewItem(deviceId, static_cast<int32_t>(documentId));
    if ((m_NeedFrontImage3 || m_NeedRearImage3) && IsWQmark(deviceId) && m_CurrentDocumentType == 0)
        mLog.Log("ERROR: ", "The wQ:Mark is not capable of color images for check documents.");
}

bool PluginMain::ItemCreated(std::string deviceId, int itemId) {
    const CoreCall inside(*this);
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, itemId);
    BOOL printEnable;
    {
        std::lock_guard<std::mutex> lock(m_OptionsMutex);
        printEnable = m_DeviceParameters.bPrintEnable;
    }
    if (!m_InkjetEndorsementEnabled && printEnable != 0 && m_TransportSpeed >= 75) {
        mLog.Log("Send printer data before firing NewItem event");
        SendPrintInfo(deviceId, 0);
    }
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    Release("Signal Thread To Continue for WMPAR_SORTER_NEW_DOCUMENT", 40);
    {
        std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
        m_CheckQueue.SetWaitingForDriver(itemId, false, xptId);
    }
    return call.Return(true);
}

void PluginMain::OnSorterMicrAvailable(PARAM_TYPE, PARAM_TYPE second) {
#ifdef PELLIX_HOP_TIMES
    pellixhops::Mark(pellixhops::PluginPick, 3);
#endif
    const SorterMessageData record = TakeRecord(second);
    const auto documentId = static_cast<uint32_t>(record.Value);
    const uint32_t xptId = record.XptID;
    QDR_CALL_LOGGER(call, mLog, documentId);
    {
        std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
        m_CheckQueue.SetWaitingForDriver(documentId, true, xptId);
    }
    char buffer[256] = {};
    if (m_pTolvanAPI)
        m_pTolvanAPI->SKAPI_GetMicrCodeline(xptId, buffer, sizeof buffer);
    const std::string raw = Text(buffer, sizeof buffer);
    std::string option;
    {
        std::lock_guard<std::mutex> lock(m_DeviceInfoMutex);
        option = m_MicrFontOption;
    }
    if (equalToNoCase(option, "MicrAutoDetect")) {
        const size_t next = raw.size() + 1;
        const char mark = next < sizeof buffer ? buffer[next] : '\0';
        if (next < sizeof buffer && mark == 'C')
            m_DetectedMicrFont = TolvanPlugin::CMC7;
        else if (next < sizeof buffer && mark == 'E')
            m_DetectedMicrFont = TolvanPlugin::E13B;
        else
            m_DetectedMicrFont = raw.find('>') != std::string::npos ? TolvanPlugin::CMC7 : 0;
    }
    mLog.Log("Raw MICR: ", "\"" + raw + "\"");
    std::string codeLine;
    TranslateDriverToPellixMicrCodeLine(raw.c_str(), codeLine);
    {
        std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
        m_CheckQueue.SetMICR(documentId, 1, codeLine, 1, xptId);
    }
    Release("Signal Thread To Continue for WMPAR_SORTER_MICR_AVAILABLE", 41);
    std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
    m_CheckQueue.SetWaitingForDriver(documentId, false, xptId);
}

void PluginMain::OnSorterSetItemOutput(PARAM_TYPE, PARAM_TYPE second) {
#ifdef PELLIX_HOP_TIMES
    pellixhops::Mark(pellixhops::PluginPick, 4);
#endif
    const SorterMessageData record = TakeRecord(second);
    const std::string& deviceId = record.DeviceSerialNumber;
    const auto documentId = static_cast<uint32_t>(record.Value);
    const uint32_t xptId = record.XptID;
    QDR_CALL_LOGGER(call, mLog, documentId);
    {
        std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
        m_CheckQueue.SetWaitingForDriver(documentId, true, xptId);
    }
    BOOL printEnable;
    {
        std::lock_guard<std::mutex> lock(m_OptionsMutex);
        printEnable = m_DeviceParameters.bPrintEnable;
    }
    if (IsQmark(deviceId) || IsWQmark(deviceId) || IsBrevant(deviceId)) {
        if (printEnable != 0)
            SendPrintInfo(deviceId, documentId);
        int64_t pocket;
        {
            std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
            pocket = m_CheckQueue.IsInQueue(documentId, xptId) ? m_CheckQueue.GetPocket(documentId, xptId) : NoPocket;
        }
        if (pocket < 0 || pocket > 255) {
            // As an 8-bit number it would name pocket 255.
            mLog.Log("ERROR: ", "No pocket is known for document ", documentId, "; it is sent to pocket 1.");
            pocket = 1;
        }
        const bool set =
            m_pTolvanAPI && m_pTolvanAPI->SKAPI_SetPocket(xptId, documentId, static_cast<BYTE>(pocket)) != 0;
        mLog.Log("SetPocket(XptID: ", xptId, " MSX Doc ID: ", documentId, " Pocket: ", pocket, ") = ",
                 set ? "TRUE" : "FALSE");
        Release("Signal Thread To Continue for WMPAR_SORTER_SET_ITEM_OUTPUT", 42);
        std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
        m_CheckQueue.SetWaitingForDriver(documentId, false, xptId);
        return;
    }
    const std::string xml = UpstreamDataXml(documentId, xptId, true);
    if (!m_InkjetEndorsementEnabled && printEnable != 0 && m_TransportSpeed < 75 && m_ItemsRequested == 1) {
        mLog.Log("Send printer data before firing SetItemOutput event (single feeding)");
        SendPrintInfo(deviceId, 0);
    }
    if (PellixInterface* host = m_pPellixInterface)
        host->EndOfUpstreamData(deviceId, xml);
}

void PluginMain::OnSorterSetDownstreamOptions(PARAM_TYPE, PARAM_TYPE second) {
    const SorterMessageData record = TakeRecord(second);
    const auto documentId = static_cast<uint32_t>(record.Value);
    const uint32_t xptId = record.XptID;
    QDR_CALL_LOGGER(call, mLog, documentId);
    {
        std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
        m_CheckQueue.SetWaitingForDriver(documentId, true, xptId);
    }
    const std::string xml = UpstreamDataXml(documentId, xptId, false);
    if (PellixInterface* host = m_pPellixInterface)
        host->EndOfUpstreamData(record.DeviceSerialNumber, xml);
}

bool PluginMain::ProcessItem(std::string deviceId, std::string instructionsXml) {
    const CoreCall inside(*this);
#ifdef PELLIX_HOP_TIMES
    pellixhops::Mark(pellixhops::PluginDecision, 4);
#endif
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    PluginInterface::ProcessItem(deviceId, instructionsXml);
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    XmlFileInfo instructions;
    instructions.Read(instructionsXml);
    const int64_t pocket = Number(instructions, "/ItemProcessInstructions/TargetLogicalPocket");
    const auto itemNumber = static_cast<uint32_t>(Number(instructions, "/ItemProcessInstructions/ItemNumber"));
    BOOL printEnable;
    {
        std::lock_guard<std::mutex> lock(m_OptionsMutex);
        printEnable = m_DeviceParameters.bPrintEnable;
    }
    if (IsQmark(deviceId) || IsWQmark(deviceId) || IsBrevant(deviceId)) {
        int64_t stored = pocket;
        if (IsWQmark(deviceId) && pocket == 1 && m_CurrentDocumentType == 1) {
            stored = 2;
            mLog.Log("Current item is a Card, this requires exit to Pocket 2.  Pocket set to 2.");
        }
        {
            std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
            m_CheckQueue.SetPocket(itemNumber, stored, xptId);
        }
        if (m_NeedFrontStamp && m_FrontStampPresent) {
            const long long position = Number(instructions, "/ItemProcessInstructions/FrontStampPosition");
            // Unsigned, so that the most negative position has a magnitude too; the device's distance
            // is 32 bits wide and a farther one stays the farthest.
            const unsigned long long distance =
                position < 0 ? 0ULL - static_cast<unsigned long long>(position) : static_cast<unsigned long long>(position);
            unsigned long long magnitude = std::min<unsigned long long>(distance, 0xFFFFFFFFULL);
            if (magnitude < 20 && m_MultipleDecisionImages) {
                magnitude = 20;
                mLog.Log("Franking position set to 20.  Positions < 20 mm may cause Franker Failed exceptions");
            } else if (magnitude < 10) {
                magnitude = 10;
            }
            if (m_pTolvanAPI)
                m_pTolvanAPI->SKAPI_EnableFranking(xptId, position < 0 ? 1 : 0, static_cast<DWORD>(magnitude));
        }
        Release("Signal Thread To Continue for WMPAR_SET_DOWNSTREAM_OPTIONS", 43);
    } else {
        if (!m_InkjetEndorsementEnabled && printEnable != 0 && m_TransportSpeed < 75 && m_ItemsRequested != 1)
            SendPrintInfo(deviceId, 0);
        if (m_InkjetEndorsementEnabled && printEnable != 0)
            SendPrintInfo(deviceId, itemNumber);
        // A device of more than one pocket takes the application's; the others have one.
        const int64_t target = m_NumberOfPockets >= 2 ? pocket : 1;
        if (!m_pTolvanAPI || m_pTolvanAPI->SKAPI_SetPocket(xptId, itemNumber, static_cast<BYTE>(target)) == 0)
            LogTolvanAPIError(deviceId);
#ifdef PELLIX_HOP_TIMES
        pellixhops::Mark(pellixhops::PluginPocketSet, 4);
#endif
        Release("Signal Thread To Continue for WMPAR_SORTER_SET_ITEM_OUTPUT", 44);
    }
    {
        std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
        m_CheckQueue.SetWaitingForDriver(itemNumber, false, xptId);
    }
    return call.Return(true);
}

void PluginMain::OnSorterDocumentInsidePocket(PARAM_TYPE, PARAM_TYPE second) {
#ifdef PELLIX_HOP_TIMES
    pellixhops::Mark(pellixhops::PluginPick, 5);
#endif
    const SorterMessageData record = TakeRecord(second);
    const auto documentId = static_cast<uint32_t>(record.Value);
    QDR_CALL_LOGGER(call, mLog, documentId);
    {
        std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
        m_CheckQueue.SetWaitingForDriver(documentId, true, record.XptID);
    }
    Release("Signal Thread To Continue for WMPAR_SORTER_DOCUMENT_INSIDE_POCKET", 45);
    std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
    m_CheckQueue.SetWaitingForDriver(documentId, false, record.XptID);
}

void PluginMain::OnSorterDocumentComplete(PARAM_TYPE, PARAM_TYPE second) {
#ifdef PELLIX_HOP_TIMES
    pellixhops::Mark(pellixhops::PluginPick, 9);
#endif
    const SorterMessageData record = TakeRecord(second);
    const auto documentId = static_cast<uint32_t>(record.Value);
    const uint32_t xptId = record.XptID;
    QDR_CALL_LOGGER(call, mLog, documentId);
    int size;
    {
        std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
        size = m_CheckQueue.Size();
        if (size != 0)
            m_CheckQueue.SetWaitingForDriver(documentId, true, xptId);
    }
    if (size == 0) {
        mLog.Log("Received Doc Complete for a non-existent item. Returning.");
        MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow;
        if (receiver != nullptr && receiver->GetWaitingForSignal())
            Release("Signal Thread To Continue for WMPAR_DOC_COMPLETED", 46);
        return;
    }
    XmlFileInfo document;
    std::string path;
    document.AddContainer("/ItemFinishedData", path);
    document.AddValueTranslated(path, "ItemNumber", std::to_string(documentId), true);
    if (m_ReportFinishedItemAsDeleted.exchange(false)) {
        mLog.Log("Error that Didn't Transition Tolvan State Occurred: Reporting Finished Item As Deleted.");
        document.AddValueTranslated(path, "ItemState", "PellixItemDeleted", true);
        document.AddValueTranslated(path, "ItemState#", "4", true);
    } else {
        document.AddValueTranslated(path, "ItemState", "PellixItemInPocket", true);
        for (int reader = 1; reader <= 2; ++reader) {
            const std::string ocr = GetOcrLine(documentId, reader, xptId);
            if (!ocr.empty())
                document.AddValueTranslated(path, "OCR" + std::to_string(reader), ocr, true);
        }
        document.AddValueTranslated(path, "ItemState#", "2", true);
    }
    std::string xml;
    document.Write(xml);
    if (PellixInterface* host = m_pPellixInterface)
        host->ItemFinished(record.DeviceSerialNumber, xml);
}

bool PluginMain::ItemCompleted(std::string deviceId, int itemId) {
    const CoreCall inside(*this);
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, itemId);
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    FreeItemPtr(static_cast<uint32_t>(itemId), xptId);
    bool empty;
    {
        std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
        m_CheckQueue.Dequeue(itemId, xptId);
        empty = m_CheckQueue.Size() == 0;
    }
    MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow;
    if (receiver != nullptr && receiver->GetWaitingForSignal())
        Release("Signal Thread To Continue for WMPAR_DOC_COMPLETED", 47);
    // Cleared first, as at the other end of an exception, and only one of the two ends runs.
    if (m_ExceptionEndPending && empty && m_HandlingException.exchange(false)) {
        PellixInterface* host = m_pPellixInterface;
        if (host != nullptr)
            host->EndedExceptionHandling(deviceId);
        if (m_DisconnectAfterException && host != nullptr)
            host->RequestPluginDisconnect();
        m_ExceptionEndPending = false;
        m_DriverException = 0;
        // Begun outside Feeding, the device is idle again: the same end as when the track was empty.
        RestoreStateAfterException(deviceId);
    }
    return call.Return(true);
}

bool PluginMain::SuspendItem(std::string deviceId, int itemId) {
    const CoreCall inside(*this);
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId, itemId);
    return call.Return(PluginInterface::SuspendItem(deviceId, itemId));
}

bool PluginMain::EjectItems(std::string deviceId) {
    const CoreCall inside(*this);
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    return call.Return(PluginInterface::EjectItems(deviceId));
}

// ---------------------------------------------------------------------------------------------
// Images and snippets

void PluginMain::OnSorterImagesReady(PARAM_TYPE first, PARAM_TYPE second) {
    const auto messageId = static_cast<int>(reinterpret_cast<intptr_t>(first));
#ifdef PELLIX_HOP_TIMES
    pellixhops::Mark(pellixhops::PluginPick, messageId);
#endif
    const SorterMessageData record = TakeRecord(second);
    const std::string& deviceId = record.DeviceSerialNumber;
    const uint32_t xptId = record.XptID;
    auto* images = reinterpret_cast<ImagesStruct*>(static_cast<uintptr_t>(record.Value));
    QDR_CALL_LOGGER(call, mLog, messageId);
    TolvanAPI* api = m_pTolvanAPI.get();
    const uint32_t documentId = images != nullptr ? images->DocNumber : 0;
    const std::string itemNumber = std::to_string(documentId);

    auto handBack = [&] {
        const bool freed = api != nullptr && images != nullptr && api->SKAPI_FreeImagesBuffer(images) == 1;
        mLog.Log("FreeImagesBuffer(", static_cast<const void*>(images), ") = ", freed ? "TRUE" : "FALSE");
    };
    bool any;
    {
        std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
        int64_t itemId = 0, key = 0;
        any = m_CheckQueue.GetItemIdByIndex(itemId, key, 0);
    }
    if (!any || images == nullptr || images->Images == nullptr) {
        mLog.Log("OnSorterImagesReady received for non-existent item. Returning.");
        handBack();
        Release("Signal Thread To Continue for WMPAR_COMPRESSED_IMG_FOR_DECISION", 50);
        return;
    }

    std::vector<uint8_t> copies[4];
    int counted = 0;
    for (int j = 0; j < 4; ++j) {
        mLog.Log("Accessing pImageInfo->Images[", j, "].pBuffer");
        const _CompressedImage& image = images->Images[j];
        if (image.pBuffer != nullptr) {
            copies[j].assign(image.pBuffer, image.pBuffer + image.BufferLen);
            if (messageId == WMPAR_COMPRESSED_IMG_FOR_DECISION)
                ++counted;
        } else {
            mLog.Log("pImageInfo[", j, "].pBuffer is null");
        }
    }
    if (counted > 1)
        m_MultipleDecisionImages = true;
    bool multipage;
    {
        std::lock_guard<std::mutex> lock(m_OptionsMutex);
        multipage = m_EnableMultipageTIFF;
    }
    std::unique_ptr<ByteBuffer> multipageCopy;
    if (multipage && images->Images[4].pBuffer != nullptr)
        multipageCopy = std::make_unique<ByteBuffer>(images->Images[4].pBuffer, images->Images[4].BufferLen);
    handBack();
    Release("Signal Thread To Continue for WMPAR_COMPRESSED_IMG_FOR_DECISION", 51);

    struct Delivery {
        std::vector<uint8_t> bytes;
        PellixSides side;
        PellixImageColorTypes colorType;
    };
    std::vector<Delivery> deliveries;
    {
        std::lock_guard<std::mutex> lock(m_OptionsMutex);
        const uint32_t documentType = m_CurrentDocumentType;
        const int row = documentType > 1 ? 2 : static_cast<int>(documentType);
        const int maxFront = m_MaxFrontImages;
        for (int j = 0; j < 4; ++j) {
            if (copies[j].empty())
                continue;
            const bool front = j < maxFront;
            const ImageDeliveryEntry& entry = m_ImageDelivery[row][j];
            int bits = 0;
            if (documentType == 0) {
                if (entry.ColorType == ImageColorTypeGrayscale &&
                    (front ? m_ImageFrontGrayscale : m_ImageRearGrayscale).WrapInTiff)
                    bits = 8;
                else if (entry.ColorType == ImageColorTypeColor && (front ? m_ImageFrontColor : m_ImageRearColor).WrapInTiff)
                    bits = 24;
                else if (entry.ColorType == ImageColorTypeUltraviolet &&
                         (front ? m_ImageFrontUltraViolet : m_ImageRearUltraViolet).WrapInTiff)
                    bits = 8;
            } else if (entry.ColorType == ImageColorTypeGrayscale || entry.ColorType == ImageColorTypeColor) {
                const bool grey = entry.ColorType == ImageColorTypeGrayscale;
                const std::string section = std::string("Image.") + (front ? "Front" : "Rear") +
                                            (grey ? ".Grayscale" : ".Color") + (documentType == 1 ? ".Card" : ".Page");
                if (equalToNoCase(m_UniqueOptionsReader.GetString(section.c_str(), "ImageFormat", "JPEG"), "TIFF"))
                    bits = grey ? 8 : 24;
            }
            const bool deliver = entry.Deliver || (messageId == WMPAR_IMAGES_READY && entry.DeliverWithFinalImages) ||
                                 (messageId == WMPAR_COMPRESSED_IMG_FOR_DECISION && entry.DeliverWithDecisionImages);
            if (!deliver)
                continue;
            Delivery delivery{{}, front ? TransportFront : TransportRear,
                              static_cast<PellixImageColorTypes>(entry.ColorType)};
            PellixImageUtility utility;
            if (bits != 0 && utility.CreateTiffWrappedJpeg(copies[j].data(), static_cast<int>(copies[j].size()), bits, 2)) {
                const auto* wrapped = static_cast<const uint8_t*>(utility.GetImageAddress());
                delivery.bytes.assign(wrapped, wrapped + utility.GetImageByteCount());
            } else {
                if (bits != 0)
                    mLog.Log("ERROR: ", "Could not wrap with Tiff header");
                delivery.bytes = std::move(copies[j]);
            }
            deliveries.push_back(std::move(delivery));
        }
    }
    PellixInterface* host = m_pPellixInterface;
    for (Delivery& delivery : deliveries) {
        if (host == nullptr)
            break;
        const std::string xml = CreateNewImageXmlString(itemNumber, delivery.side, delivery.colorType);
        host->NewImage(deviceId, delivery.bytes.data(), static_cast<int32_t>(delivery.bytes.size()), xml);
    }
    if (multipageCopy) {
        // The item keeps one multi-page file: a later message's replaces the earlier one, and a
        // file no queued item takes is not kept.
        std::unique_ptr<ByteBuffer> previous;
        bool stored = false;
        {
            std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
            void* old = nullptr;
            if (m_CheckQueue.GetItemPtr(documentId, old, xptId)) {
                previous.reset(static_cast<ByteBuffer*>(old));
                stored = m_CheckQueue.SetItemPtr(documentId, multipageCopy.get(), xptId);
            }
        }
        if (stored)
            multipageCopy.release();
    }
}

void PluginMain::OnSorterSnippetsReady(PARAM_TYPE, PARAM_TYPE second) {
    const SorterMessageData record = TakeRecord(second);
    const std::string& deviceId = record.DeviceSerialNumber;
    const uint32_t xptId = record.XptID;
    auto* snippets = reinterpret_cast<ImagesStruct*>(static_cast<uintptr_t>(record.Value));
    QDR_CALL_LOGGER(call, mLog);
    TolvanAPI* api = m_pTolvanAPI.get();
    if (snippets == nullptr)
        return;
    const uint32_t documentId = snippets->DocNumber;
    const std::string itemNumber = std::to_string(documentId);
    for (int i = 0; i < 10 && snippets->Images != nullptr; ++i) {
        const _CompressedImage& snippet = snippets->Images[i];
        if (snippet.pBuffer == nullptr)
            continue;
        const int n = i + 1;
        const std::string number = std::to_string(n);
        bool readOcr;
        std::string fontName;
        int threshold;
        bool wrap;
        SNIPPET_PROPERTIES properties;
        bool asFrontGrey, asRearGrey, capture;
        std::string folder;
        {
            std::lock_guard<std::mutex> lock(m_OptionsMutex);
            readOcr = !m_GenericOptionsReader.GetBool("OptionalDevices", "OcrReader" + number, false) &&
                      m_GenericOptionsReader.GetBool("OptionalDevices", "NeedOcrReader" + number, false);
            fontName = m_GenericOptionsReader.GetString(("OcrReader" + number).c_str(), "Font", "");
            threshold = m_SnippetOcrThreshold[i];
            wrap = m_SnippetWrapInTiff[i];
            properties = m_DeviceParameters.SnippetProperties[i];
            asFrontGrey = i == 8 && m_FrontGrayscaleAsSnippet;
            asRearGrey = i == 9 && m_RearGrayscaleAsSnippet;
            capture = m_SnippetDiskCaptureEnabled;
            folder = m_SnippetCaptureDirectory;
        }
        if (readOcr && api != nullptr) {
            char buffer[256] = {};
            if (api->SKAPI_GetOCRCodeline(xptId, snippet.pBuffer, buffer, sizeof buffer, GetTolvanOCRFont(fontName),
                                          threshold) == 0)
                LogTolvanAPIError(deviceId);
            std::string codeLine;
            TranslateDriverToPellixOCRCodeLine(fontName, Text(buffer, sizeof buffer).c_str(), codeLine);
            SetOcrLine(documentId, n, codeLine, xptId);
        }
        std::vector<uint8_t> bytes;
        PellixImageUtility utility;
        bool wrapped = false;
        if (wrap) {
            const uint32_t jpeg = properties.Properties.Compression & 0xFF;
            if (jpeg == 0 && properties.Properties.Color == 1)
                wrapped = utility.CreateTiffWrappedBmp(snippet.pBuffer, static_cast<int>(snippet.BufferLen));
            else if (jpeg == 1 && properties.Properties.Color == 0)
                wrapped = utility.CreateTiffWrappedJpeg(snippet.pBuffer, static_cast<int>(snippet.BufferLen), 8, 2);
            if (!wrapped)
                mLog.Log("ERROR: ", "Could not wrap with Tiff header");
        }
        if (wrapped) {
            const auto* address = static_cast<const uint8_t*>(utility.GetImageAddress());
            bytes.assign(address, address + utility.GetImageByteCount());
        } else {
            bytes.assign(snippet.pBuffer, snippet.pBuffer + snippet.BufferLen);
        }
        {
            std::lock_guard<std::mutex> lock(m_CheckQueueMutex);
            m_CheckQueue.SetSnippet(documentId, bytes.data(), static_cast<int64_t>(bytes.size()), i, xptId);
        }
        if (asFrontGrey || asRearGrey) {
            if (PellixInterface* host = m_pPellixInterface) {
                const std::string xml = CreateNewImageXmlString(itemNumber, asFrontGrey ? TransportFront : TransportRear,
                                                                ImageColorTypeGrayscale);
                host->NewImage(deviceId, bytes.data(), static_cast<int32_t>(bytes.size()), xml);
            }
        }
        if (capture) {
            // The folder text and the name run together; a folder ending in "/" holds the files.
            const std::string file = folder + "Snippet " + itemNumber + " " + number + "." + (wrap ? "tif" : "bmp");
            // A pipe in the file's place is written only while someone reads it, and only as long
            // as the reader takes bytes within the pipe bound: the item never waits for ever.
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0600);
            if (fd < 0) {
                mLog.Log("ERROR: Unable to open file: ", file, " (Possible rights issues)");
            } else {
                ::fchmod(fd, 0600);
                if (!QDR::WriteAllBounded(fd, bytes.data(), bytes.size(), QDR::PipeWriteStallBound()))
                    mLog.Log("ERROR: Unable to write file: ", file);
                ::close(fd);
            }
        }
    }
    if (api != nullptr)
        api->SKAPI_FreeSnippetBuffer(snippets);
}
