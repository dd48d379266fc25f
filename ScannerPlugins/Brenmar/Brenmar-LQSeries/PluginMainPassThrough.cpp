// The pass-through dispatcher with its device, image, code-line and image quality commands, and
// the OEM cleaning mode.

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
    // The low 16 bits of a number, as a signed value.
    short Short(int i) const { return static_cast<short>(static_cast<uint16_t>(static_cast<uint32_t>(Number(i)))); }
    // A number read with the 64-bit conversion for a 32-bit parameter: its low 32 bits.
    int Low32(int i) const {
        return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(std::strtoll(Arg(i).c_str(), nullptr, 10))));
    }
    bool Text(int i, char (&buffer)[256]) const;
    bool Address(int i, bool zeroAllowed, uintptr_t& address) const {
        return PluginMain::ParseAddressArgument(Arg(i), zeroAllowed, address);
    }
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

bool Call::Text(int i, char (&buffer)[256]) const { return TextArgument(Arg(i), buffer); }

Answer TooLong(const char* command) { return Refused(command, "a text argument is longer than 255 characters."); }
Answer BadAddress(const char* command) { return Refused(command, "an address argument is not the address of a buffer."); }

template <typename T> T* As(uintptr_t address) { return reinterpret_cast<T*>(address); }

// A text output of the library: its characters up to the terminating zero or the buffer's end.
std::string Output(const char* buffer, size_t size) { return std::string(buffer, strnlen(buffer, size)); }

// The answer of the optical readers: 0, the code line and one signed confidence per character.
std::string ReaderAnswer(const char (&line)[256], const signed char (&confidences)[256]) {
    const size_t length = strnlen(line, sizeof line - 1);
    std::string text = "0," + std::string(line, length);
    for (size_t i = 0; i < length; ++i)
        text += "," + std::to_string(confidences[i]);
    return text;
}

// The answer of an analysis: the result, the first two texts and, when given, the 32 results.
std::string AnalysisAnswer(int result, const char (&first)[256], const char (&second)[256], const int* results) {
    std::string text = std::to_string(result) + "," + Output(first, sizeof first - 1) + "," + Output(second, sizeof second - 1);
    if (results != nullptr)
        for (int i = 0; i < 32; ++i)
            text += "," + std::to_string(results[i]);
    return text;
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
    // The stored-file tools that take two file names.
    const auto twoFiles = [&](const char* name, short (BrmAPI::*tool)(char*, char*)) {
        char first[256], second[256];
        if (!call.Text(1, first) || !call.Text(2, second))
            return TooLong(name);
        return plain((driver->*tool)(first, second));
    };
    // The analyses that keep their per-test results inside the library.
    using StartCall = int (BrmAPI::*)(char*, int, int, char*, int, int, int, int, char*, char*, char*, int, int, int, int);
    const auto startAnalysis = [&](const char* name, StartCall start) {
        char file[256], area[256], text1[256] = {}, text2[256] = {}, text3[256] = {};
        if (!call.Text(1, file) || !call.Text(4, area))
            return TooLong(name);
        const int result = (driver->*start)(file, call.Number(2), call.Number(3), area, call.Low32(5), call.Number(6),
                                            call.Number(7), call.Number(8), text1, text2, text3, call.Number(9),
                                            call.Number(10), call.Number(11), call.Number(12));
        return Answer{result, AnalysisAnswer(result, text1, text2, nullptr)};
    };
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
        // Stored images, image records and code lines.
        {"KeldCloseImageWindow", 1, true, [&] { return plain(driver->KELDCloseImageWindow(call.Short(1))); }},
        {"KeldSizeImageWindow", 1, true, [&] { return plain(driver->KELDSizeImageWindow(call.Short(1))); }},
        {"KELDSetImageMultPage", 3, true,
         [&] {
             char file[256];
             if (!call.Text(1, file))
                 return TooLong("KELDSetImageMultPage");
             return plain(driver->KELDSetImageMultPage(file, call.Short(2), call.Short(3)));
         }},
        {"KELDGetTiffPages", 1, true,
         [&] {
             char file[256];
             if (!call.Text(1, file))
                 return TooLong("KELDGetTiffPages");
             return plain(driver->KELDGetTiffPages(file));
         }},
        {"KELDCropFile", 3, true,
         [&] {
             char source[256], target[256];
             if (!call.Text(1, source) || !call.Text(2, target))
                 return TooLong("KELDCropFile");
             return plain(driver->KELDCropFile(source, target, call.Short(3)));
         }},
        {"KELDCombineTIFFS", 2, true, [&] { return twoFiles("KELDCombineTIFFS", &BrmAPI::KELDCombineTIFFS); }},
        {"KELDCopyFile", 2, true, [&] { return twoFiles("KELDCopyFile", &BrmAPI::KELDCopyFile); }},
        {"BRMLoadImage", 4, true,
         [&] {
             char file[256];
             uintptr_t image = 0;
             if (!call.Text(1, file))
                 return TooLong("BRMLoadImage");
             if (!call.Address(3, false, image))
                 return BadAddress("BRMLoadImage");
             return plain(driver->BRMLoadImage(file, call.Number(2), As<char>(image), call.Number(4)));
         }},
        {"KELDCompressImage", 2, true,
         [&] {
             char target[256];
             uintptr_t image = 0;
             if (!call.Text(1, target))
                 return TooLong("KELDCompressImage");
             if (!call.Address(2, false, image))
                 return BadAddress("KELDCompressImage");
             return plain(driver->KELDCompressImage(target, As<char>(image)));
         }},
        {"KELDCompressImageGray", 3, true,
         [&] {
             char target[256];
             uintptr_t image = 0;
             if (!call.Text(1, target))
                 return TooLong("KELDCompressImageGray");
             if (!call.Address(2, false, image))
                 return BadAddress("KELDCompressImageGray");
             return plain(driver->KELDCompressImageGray(target, As<char>(image), call.Number(3)));
         }},
        {"funcConvGrayImageEdgeDetectBW", 4, true,
         [&] {
             char text[256];
             uintptr_t image = 0;
             if (!call.Address(1, false, image))
                 return BadAddress("funcConvGrayImageEdgeDetectBW");
             if (!call.Text(2, text))
                 return TooLong("funcConvGrayImageEdgeDetectBW");
             return plain(driver->funcConvGrayImageEdgeDetectBW(As<char>(image), text, call.Number(3), call.Number(4)));
         }},
        {"KELDGraySaturate", 5, true,
         [&] {
             uintptr_t image = 0;
             if (!call.Address(1, false, image))
                 return BadAddress("KELDGraySaturate");
             return plain(driver->KELDGraySaturate(As<unsigned char>(image), call.Number(2), call.Number(3),
                                                   static_cast<unsigned>(call.Number(4)),
                                                   static_cast<unsigned>(call.Number(5))));
         }},
        {"ConvertRGBToGray", 4, true,
         [&] {
             uintptr_t colour = 0, grey = 0;
             if (!call.Address(1, false, colour) || !call.Address(2, false, grey))
                 return BadAddress("ConvertRGBToGray");
             return plain(driver->ConvertRGBToGray(As<unsigned char>(colour), As<unsigned char>(grey), call.Number(3),
                                                   call.Number(4)));
         }},
        {"KELDUpdateMicrLine", 3, true,
         [&] {
             char file[256], line[256];
             if (!call.Text(1, file) || !call.Text(2, line))
                 return TooLong("KELDUpdateMicrLine");
             return plain(driver->KELDUpdateMicrLine(file, line, call.Short(3)));
         }},
        {"KELDSetMicrLine", 5, true,
         [&] {
             char source[256], line[256], target[256];
             if (!call.Text(1, source) || !call.Text(3, line) || !call.Text(5, target))
                 return TooLong("KELDSetMicrLine");
             return plain(driver->KELDSetMicrLine(source, call.Short(2), line, call.Short(4), target));
         }},
        {"KELDGetMicrLine", 2, true,
         [&] {
             char file[256], line[256] = {};
             if (!call.Text(1, file))
                 return TooLong("KELDGetMicrLine");
             const short result = driver->KELDGetMicrLine(file, call.Short(2), line, 255);
             return Answer{result, result == 0 ? Output(line, sizeof line - 1) : ""};
         }},
        {"VerifyMicr", 4, true,
         [&] {
             char magnetic[256], optical[256], output[256] = {};
             uintptr_t confidences = 0;
             if (!call.Text(1, magnetic) || !call.Text(2, optical))
                 return TooLong("VerifyMicr");
             if (!call.Address(3, false, confidences))
                 return BadAddress("VerifyMicr");
             driver->VerifyMicr(magnetic, optical, As<char>(confidences), output, call.Number(4));
             return Answer{0, Output(output, sizeof output - 1)};
         }},
        {"FindE13BMicrMem", 1, true,
         [&] {
             char line[256] = {};
             signed char confidences[256] = {};
             uintptr_t image = 0;
             if (!call.Address(1, false, image))
                 return BadAddress("FindE13BMicrMem");
             const int result = driver->FindE13BMicrMem(As<char>(image), line, reinterpret_cast<char*>(confidences));
             return Answer{result, result == 0 ? ReaderAnswer(line, confidences) : ""};
         }},
        {"FindE13BMicr", 3, true,
         [&] {
             char file[256], line[256] = {};
             signed char confidences[256] = {};
             if (!call.Text(1, file))
                 return TooLong("FindE13BMicr");
             const int result =
                 driver->FindE13BMicr(file, call.Number(2), call.Number(3), line, reinterpret_cast<char*>(confidences));
             return Answer{result, result == 0 ? ReaderAnswer(line, confidences) : ""};
         }},
        // Image quality analysis.
        {"IQAStatus", 12, true,
         [&] {
             char file[256], area[256], text1[256] = {}, text2[256] = {}, text3[256] = {};
             int results[32] = {};
             if (!call.Text(1, file) || !call.Text(4, area))
                 return TooLong("IQAStatus");
             const int result = driver->IQAStatus(file, call.Number(2), call.Number(3), area, call.Low32(5),
                                                  call.Number(6), call.Number(7), call.Number(8), text1, text2, text3,
                                                  call.Number(9), call.Number(10), call.Number(11), call.Number(12),
                                                  results);
             return Answer{result, AnalysisAnswer(result, text1, text2, results)};
         }},
        {"IQAStatusStart", 12, true, [&] { return startAnalysis("IQAStatusStart", &BrmAPI::IQAStatusStart); }},
        {"IQAStatusGrayStart", 12, true,
         [&] { return startAnalysis("IQAStatusGrayStart", &BrmAPI::IQAStatusGrayStart); }},
        {"IQAStatusGray", 10, true,
         [&] {
             char file[256], text1[256] = {}, text2[256] = {}, text3[256] = {};
             int results[32] = {};
             uintptr_t image = 0;
             if (!call.Text(1, file))
                 return TooLong("IQAStatusGray");
             // 0 names no record: the library reads the file.
             if (!call.Address(2, true, image))
                 return BadAddress("IQAStatusGray");
             const int result = driver->IQAStatusGray(file, As<unsigned char>(image), call.Low32(3), call.Number(4),
                                                      call.Number(5), call.Number(6), text1, text2, text3,
                                                      call.Number(7), call.Number(8), call.Number(9), call.Number(10),
                                                      results);
             return Answer{result, AnalysisAnswer(result, text1, text2, results)};
         }},
        {"GetIQAStatus", 1, true, [&] { return plain(driver->GetIQAStatus(call.Number(1))); }},
        {"IQAVerifySizeDocument", 5, true,
         [&] {
             char first[256], second[256];
             uintptr_t firstSize = 0, secondSize = 0;
             if (!call.Address(1, true, firstSize) || !call.Address(3, true, secondSize))
                 return BadAddress("IQAVerifySizeDocument");
             if (!call.Text(2, first) || !call.Text(4, second))
                 return TooLong("IQAVerifySizeDocument");
             return plain(driver->IQAVerifySizeDocument(As<unsigned char>(firstSize), first,
                                                        As<unsigned char>(secondSize), second, call.Number(5)));
         }},
        {"SetStandardCheckSizes", 4, true,
         [&] {
             uintptr_t widths = 0, heights = 0;
             if (!call.Address(2, false, widths) || !call.Address(3, false, heights))
                 return BadAddress("SetStandardCheckSizes");
             return plain(driver->SetStandardCheckSizes(call.Number(1), As<int>(widths), As<int>(heights), call.Number(4)));
         }},
        {"SetStandardCheckSizeIndex", 5, true,
         [&] {
             return plain(driver->SetStandardCheckSizeIndex(call.Number(1), call.Number(2), call.Number(3),
                                                            call.Number(4), call.Number(5)));
         }},
        {"KELDAPICheckDensity", 0, true,
         [&] {
             int dark = 0, total = 0;
             driver->KELDAPICheckDensity(&dark, &total);
             return Answer{0, std::to_string(dark) + "," + std::to_string(total)};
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

// The library answers its generation for every LQ2 scanner; the model found when the devices
// were initialised tells a VU30 and an LQ500 apart.
int PluginMain::CleaningScannerType() const {
    const int model = m_ScannerModel.load();
    if (model > 0)
        return model;
    BrmAPI* driver = Driver();
    return driver != nullptr ? driver->GetScannerType() : -1;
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
    const int type = CleaningScannerType();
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
    if (driver == nullptr || CleaningScannerType() == 501)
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
