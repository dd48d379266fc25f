// The pass-through dispatcher with its device commands, and the OEM cleaning mode.

#include "BrenmarSettings.h"
#include "BrmAPITrace.h"
#include "PluginLogging.h"
#include "PluginMain.h"
#include "Util/stdString.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <thread>

PELLIX_PLUGIN_FILE_LOG()

using QDR::Util::stdString::equalToNoCase;

namespace {

constexpr int BadParameter = -102; // KELD_ERROR_BADPARAM

struct Call {
    XmlFileInfo& document;
    int count;
    std::string Arg(int i) const { return document.GetValue("/PassThroughCall/Arg" + std::to_string(i), true); }
    int Number(int i) const { return std::atoi(Arg(i).c_str()); }
};

// The answer of a command: its result, and a text that stands for it when not empty.
struct Answer {
    int result = 0;
    std::string text;
};

// A text argument for a 256-byte buffer of the library; longer texts are refused, since a cut
// one would name another file.
bool TextArgument(const std::string& text, char (&buffer)[256]) {
    if (text.size() > 255)
        return false;
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, text.data(), text.size());
    return true;
}

Answer Refused(const char* command, const char* why) {
    mLog.Log("ERROR: ", command, ": ", why);
    return {BadParameter, ""};
}

} // namespace

bool PluginMain::ParseAddressArgument(const std::string& text, bool zeroAllowed, uintptr_t& address) {
    address = 0;
    if (text.empty() || text.size() > 20)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0' || value > UINTPTR_MAX)
        return false;
    if (value == 0 && !zeroAllowed)
        return false;
    address = static_cast<uintptr_t>(value);
    return true;
}

void PluginMain::ReceivePassThroughMessage(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(callLog, mLog);
    XmlFileInfo document;
    document.Read(xml);
    const std::string method = document.GetValue("/PassThroughCall/Method", true);
    const Call call{document, std::atoi(document.GetValue("/PassThroughCall/NumberOfArgs", true).c_str())};
    BrmAPI* driver = Driver();

    struct Command {
        const char* name;
        int minimum;
        bool library;
        std::function<Answer()> run;
    };
    const auto plain = [](int result) { return Answer{result, ""}; };
    const Command commands[] = {
        {"GetFirmwareVersion", 0, true,
         [&] {
             unsigned char adapter[256] = {}, target[256] = {};
             char vendor[256] = {}, product[256] = {}, revision[256] = {};
             const int result = driver->KELDGetScannerInfo(adapter, target, vendor, product, revision, 0);
             const std::string firmware(revision, strnlen(revision, sizeof revision - 1));
             {
                 std::lock_guard<std::mutex> lock(m_TextMutex);
                 m_FirmwareVersion = firmware;
             }
             mLog.Log("Firmware Version: ", firmware);
             return Answer{result, firmware.empty() ? "Unknown" : firmware};
         }},
        {"KeldDisplayAbout", 0, true, [&] { return plain(driver->KELDDisplayAbout()); }},
        {"KeldDisplayStatus", 0, true, [&] { return plain(driver->KELDDisplayStatus()); }},
        {"BRMAPIVersion", 0, true, [&] { return plain(driver->BRMAPIVersion()); }},
        {"GetAPIVersion", 0, true, [&] { return plain(driver->BRMAPIVersion()); }},
        {"BRMAPISupportedScanners", 0, true,
         [&] {
             const std::pair<unsigned, const char*> bits[] = {
                 {0x1, "Keld 1000, "}, {0x2, "Keld 1500, "}, {0x4, "LQ400, "},        {0x8, "LQ200, "},
                 {0x10, "LQ300, "},    {0x20, "LQ350EBS, "}, {0x40, "LQ210/LQ220, "}, {0x80, "LQ230, "},
                 {0x2000, "LQ500 "}};
             std::string text;
             int result = 0;
             for (const auto& [bit, name] : bits) {
                 result = driver->BRMAPISupportedScanners();
                 if ((static_cast<unsigned>(result) & bit) != 0)
                     text += name;
             }
             return Answer{result, text.empty() ? "0" : text};
         }},
        {"KELDGetScannerSerialNumber", 0, true,
         [&] {
             char serial[64] = {};
             unsigned documents = 0, hours = 0;
             const int result = driver->KELDGetScannerSerialNumber(serial, &documents, &hours);
             return Answer{result, std::string(serial, strnlen(serial, sizeof serial - 1)) + "," +
                                       std::to_string(documents) + "," + std::to_string(hours)};
         }},
        {"GetSerialNumber", 0, true,
         [&] {
             char serial[64] = {};
             unsigned documents = 0, hours = 0;
             const int result = driver->KELDGetScannerSerialNumber(serial, &documents, &hours);
             const std::string text(serial, strnlen(serial, sizeof serial - 1));
             return Answer{result, text.empty() ? "0" : text};
         }},
        {"funcLQ400GetScannerRunInfo", 0, true,
         [&] {
             unsigned first = 0, second = 0;
             const int result = driver->funcLQ400GetScannerRunInfo(&first, &second);
             return Answer{result, result >= 0 ? std::to_string(first) + "," + std::to_string(second) : ""};
         }},
        {"LastCheckMicrStatus", 0, true, [&] { return plain(driver->LastCheckMicrStatus()); }},
        {"KELDGetParam", 1, true, [&] { return plain(driver->KELDGetParam(call.Number(1))); }},
        {"KELDEjectDocument", 0, true, [&] { return plain(driver->KELDEjectDocument()); }},
        {"KELDReadConfig", 1, true,
         [&] {
             char name[256];
             if (!TextArgument(call.Arg(1), name))
                 return Refused("KELDReadConfig", "the file name is longer than 255 characters.");
             return plain(driver->KELDReadConfig(name));
         }},
        {"KELDWriteConfig", 1, true,
         [&] {
             char name[256];
             if (!TextArgument(call.Arg(1), name))
                 return Refused("KELDWriteConfig", "the file name is longer than 255 characters.");
             return plain(driver->KELDWriteConfig(name));
         }},
        {"funcLQ200Update", 1, true, [&] { return plain(driver->funcLQ200Update(call.Number(1))); }},
        {"BRMCleanMode", 1, true, [&] { return plain(driver->BRMCleanMode(call.Number(1))); }},
        {"SetEndorseCount", 1, false,
         [&] {
             m_BatchStart = call.Number(1);
             return Answer{0, "0"};
         }},
        {"SetEndorseIncrement", 1, false,
         [&] {
             m_BatchIncrement = call.Number(1);
             return Answer{0, "0"};
         }},
        {"SetVirtualEndorse", 0, true,
         [&] {
             const std::string text = call.count > 0 ? call.Arg(1) : "";
             {
                 std::lock_guard<std::mutex> lock(m_TextMutex);
                 m_vEndorseText = text;
             }
             SendVirtualEndorsement(text);
             return plain(m_LastVirtualEndorsementResult);
         }},
        {"funcLQ400SetLoadFont", 2, true,
         [&] {
             std::string text = call.Arg(3);
             return plain(driver->funcLQ400SetLoadFont(call.Number(1), call.Number(2),
                                                       reinterpret_cast<unsigned char*>(text.data())));
         }},
        {"funcLoadPrinterFont", 1, true,
         [&] {
             const std::string name = call.Arg(1);
             if (name.size() > sizeof m_PrinterFontName - 1)
                 return Refused("funcLoadPrinterFont", "the font file name is longer than 1023 characters.");
             std::memset(m_PrinterFontName, 0, sizeof m_PrinterFontName);
             std::memcpy(m_PrinterFontName, name.data(), name.size());
             return plain(driver->funcLoadPrinterFont(m_PrinterFontName));
         }},
        {"DFDOverrideDecision", INT_MIN, false,
         [&] {
             const std::string decision = call.Arg(1);
             {
                 std::lock_guard<std::mutex> lock(m_TextMutex);
                 m_DFDDecision = decision;
             }
             mLog.Log("DFD decision == ", decision);
             if (!m_WaitingForDFDDecision.exchange(false))
                 mLog.Log("Warning: ", "A double-feed decision came while none was awaited: ", decision);
             mLog.Log("Set m_hDFDDecisionDelivered");
             m_hDFDDecisionDelivered.Set();
             return Answer{0, "0"};
         }},
        {"GetPocketStatus", INT_MIN, true,
         [&] {
             const int pocket = call.Number(1);
             if (call.count <= 0 || (pocket != 1 && pocket != 2))
                 return Answer{0, "Illegal pocket number parameter"};
             int full = -1;
             if (!GetPocketStatus(&full, pocket))
                 return Answer{0, "0"};
             return Answer{0, full == 0 ? "Not Full" : full == 1 ? "Full" : "0"};
         }},
    };

    const Command* command = nullptr;
    for (const Command& candidate : commands)
        if (equalToNoCase(method, candidate.name))
            command = &candidate;
    if (command == nullptr || call.count < command->minimum || (command->library && driver == nullptr))
        return;

    Answer answer;
    if (command->library) {
        // The library takes one caller at a time; a scan under way answers busy after a while.
        std::unique_lock<std::recursive_timed_mutex> lock(BrmTrace::LibraryLock(), std::defer_lock);
        // Polled with try_lock: a timed lock of a recursive mutex is invisible to the thread
        // checker, and the bound is coarse anyway.
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(BrenmarLQ::Scaled(BrenmarLQ::PassThroughLockWaitMs));
        while (!lock.try_lock() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!lock.owns_lock()) {
            mLog.Log("ERROR: ", command->name, ": the scanner library is busy.");
            answer = {-1, ""};
        } else {
            answer = command->run();
        }
    } else {
        answer = command->run();
    }
    if (answer.text.empty())
        answer.text = std::to_string(answer.result);
    std::string path;
    document.AddContainer("/PassThroughReturn", path);
    document.AddValueTranslated(path, "Return", answer.text, true);
    std::string reply;
    document.Write(reply);
    if (PellixInterface* host = Host())
        host->SendPassThroughMessage(deviceId, reply);
}

bool PluginMain::ValidateCleaningMode() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    m_PellixState = TransportStartingCleaning;
    BrmAPI* driver = Driver();
    if (driver == nullptr)
        return callLog.Return(false);
    // The exception is posted as every driver error is, so that its members change on the
    // message thread only.
    const auto refuse = [&](const char* why, int code, bool abort) {
        mLog.Log("ERROR: ", why);
        PutMessage(UM_SorterException, nullptr, reinterpret_cast<QDR::Thread::PARAM_TYPE>(static_cast<intptr_t>(code)));
        if (abort)
            FirePassthroughEvent(DeviceId(), "Key_CleanAbort", "", -1);
        return false;
    };
    const int type = driver->GetScannerType();
    if (type != 501) {
        const int status = driver->KELDGetParam(224);
        if (status >= 0)
            return callLog.Return(refuse("Scanner Powered off while start cleaning", -126, false));
        if (type != 30)
            return callLog.Return(true);
        if ((static_cast<uint32_t>(status) & 0x2000u) != 0) {
            mLog.Log("VU30 Door Open while start cleaning");
            return callLog.Return(true);
        }
        return callLog.Return(refuse("VU30 Door Close while start cleaning", -647, true));
    }
    if (!m_ScannerConnected)
        return callLog.Return(refuse("LQ500 Power off while start cleaning", -126, true));
    unsigned int sensors = 0;
    if (driver->BRM_LQ500_Sensors(&sensors) < 0)
        return callLog.Return(refuse("BRM_LQ500_Sensors returned error", -219, true));
    if ((sensors & 0x10600u) != 0)
        return callLog.Return(refuse("LQ500 Door Open while start cleaning", -219, true));
    return callLog.Return(true);
}

bool PluginMain::StartOEMCleaningMode(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    m_PellixState = TransportCleaning;
    m_CleaningInProgress = true;
    BrmAPI* driver = Driver();
    return callLog.Return(driver != nullptr && driver->BRMCleanMode(1) == 1);
}

bool PluginMain::CancelOEMCleaningMode(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    m_PellixState = TransportChangeOptions;
    BrmAPI* driver = Driver();
    if (driver == nullptr || driver->GetScannerType() == 501)
        return callLog.Return(false);
    if (driver->BRMCleanMode(0) == 1) {
        m_CleaningInProgress = false;
        mLog.Log("Clean Done");
        FirePassthroughEvent(DeviceId(), "Key_CleanDone", "", -1);
        PutMessage(UM_CleaningStopped, nullptr, nullptr);
        return callLog.Return(true);
    }
    mLog.Log("Clean Abort");
    m_CleaningInProgress = false;
    FirePassthroughEvent(DeviceId(), "Key_CleanAbort", "", -1);
    PutMessage(UM_CleaningStopped, nullptr, nullptr);
    return callLog.Return(false);
}
