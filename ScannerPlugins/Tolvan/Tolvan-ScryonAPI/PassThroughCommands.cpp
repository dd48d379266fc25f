// The thirty-one pass-through methods of the Tolvan plug-in.

#include "PassThroughCommands.h"

#include "OEM-API/TolvanAPIWrapper.h"
#include "PluginLogging.h"
#include "SorterErrors.h"
#include "Util/XmlFileInfo.h"
#include "Util/stdString.h"

#include <cctype>
#include <cstring>
#include <limits>

PELLIX_PLUGIN_FILE_LOG()

using QDR::Util::stdString::equalToNoCase;

namespace TolvanPlugin {

int64_t LeadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Saturates instead of overflowing, as the C library's reading does.
    uint64_t value = 0;
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    if (negative)
        return value == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value);
    return static_cast<int64_t>(value);
}

namespace {

std::string Bounded(const char* buffer, size_t size) { return std::string(buffer, strnlen(buffer, size)); }

struct Request {
    PassThroughDevice& device;
    TolvanAPI* api;
    const std::string& deviceId;
    uint32_t xptId;
    int32_t numberOfArgs;
    int32_t itemNumber;
    std::string arg1, arg2, arg3;

    int32_t Arg32(const std::string& arg) const { return static_cast<int32_t>(LeadingNumber(arg)); }
    int64_t Arg64(const std::string& arg) const { return LeadingNumber(arg); }
    int32_t DeviceType() const { return device.TypeOf(xptId); }
    // A front-library call's answer; without a binding every call fails.
    template <class Call> bool Ok(Call call) const { return api != nullptr && call(*api) != 0; }
    void Logged(bool ok) const {
        if (!ok)
            device.LogTolvanAPIError(deviceId);
    }
};

using Command = std::string (*)(Request&);

std::string GetSorterError(Request& r) {
    DWORD code = 0;
    if (!r.Ok([&](TolvanAPI& api) { return api.SKAPI_GetSorterError(r.xptId, &code); })) {
        mLog.Log("ERROR: ", "MSX API GetSorterError() Failed.");
        return "ERROR: Couldn't retrieve sorter error info";
    }
    const bool qmarkGroup = r.device.IsQmark(r.deviceId) || r.device.IsWQmark(r.deviceId) ||
                            r.device.IsBrevant(r.deviceId);
    return SorterErrorAnswer(qmarkGroup, code);
}

std::string GetPrinterCartridgeInfo(Request& r) {
    BOOL inserted = 0;
    DWORD cartridgeId = 0;
    r.Ok([&](TolvanAPI& api) { return api.SKAPI_GetPrinterCartridgeInfo(r.xptId, &inserted, &cartridgeId); });
    if (r.Arg32(r.arg1) == 1 && inserted != 0)
        return std::to_string(cartridgeId);
    return inserted != 0 ? "true" : "false";
}

std::string ResetPrinterDropsCounter(Request& r) {
    return r.Ok([&](TolvanAPI& api) { return api.SKAPI_ResetPrinterDropsCounter(r.xptId); })
               ? "OK"
               : "ERROR: could not reset Printer drops counter";
}

std::string ReadPrinterDropsCounter(Request& r) {
    DWORD count = 0;
    if (!r.Ok([&](TolvanAPI& api) { return api.SKAPI_ReadPrinterDropsCounter(r.xptId, &count); }))
        return "ERROR: could not read Printer drops counter";
    return std::to_string(count);
}

std::string GetHistoricalCounter(Request& r) {
    DWORD value = 0;
    const auto counter = static_cast<DWORD>(r.Arg32(r.arg1));
    r.Ok([&](TolvanAPI& api) { return api.SKAPI_GetHistoricalCounter(r.xptId, counter, &value); });
    return std::to_string(value);
}

std::string ResetHistoricalCounter(Request& r) {
    const auto counter = static_cast<DWORD>(r.Arg32(r.arg1));
    return r.Ok([&](TolvanAPI& api) { return api.SKAPI_ResetHistoricalCounter(r.xptId, counter); })
               ? "OK"
               : "ERROR: Could not reset Historical counter";
}

std::string SetImageAdjustment(Request& r) {
    if (r.numberOfArgs != 3)
        return "ERROR: Wrong number of parameters";
    const int first = r.Arg32(r.arg1);
    const int second = r.Arg32(r.arg2);
    const BOOL flag = equalToNoCase(r.arg3, "True") ? 1 : 0;
    return r.Ok([&](TolvanAPI& api) { return api.SKAPI_SetImageAdjustment(r.xptId, first, second, flag); })
               ? "OK"
               : "ERROR: could not set image adjustment";
}

std::string GetMaxPowerCellValue(Request& r) {
    AParameter parameter{};
    r.Ok([&](TolvanAPI& api) { return api.SKAPI_GetSorterParameter(r.xptId, 1, &parameter); });
    return std::to_string(parameter.wMaximum);
}

// The snippet's address (or byte count); "false" without arguments, empty without an item.
std::string SnippetAnswer(Request& r, bool address) {
    if (r.numberOfArgs == 0)
        return "false";
    if (r.itemNumber == 0)
        return std::string();
    const int64_t snippet = r.Arg64(r.arg1);
    uintptr_t where = 0;
    uint64_t size = 0;
    if (snippet < 1 || snippet > 10 || !r.device.Snippet(r.itemNumber, snippet - 1, r.xptId, where, size))
        return "0";
    return std::to_string(address ? uint64_t(where) : size);
}

std::string GetImageSnippetAddress(Request& r) { return SnippetAnswer(r, true); }
std::string GetImageSnippetByteCount(Request& r) { return SnippetAnswer(r, false); }

std::string GetAPIRelease(Request& r) {
    char buffer[255] = {};
    const int32_t type = r.DeviceType();
    r.Logged(r.Ok([&](TolvanAPI& api) { return api.SKAPI_GetEngineApiRelease(type, buffer, sizeof buffer); }));
    return Bounded(buffer, sizeof buffer);
}

std::string GetDocumentLength(Request& r) {
    DWORD length = 0;
    const auto document = static_cast<DWORD>(r.itemNumber);
    r.Logged(r.Ok([&](TolvanAPI& api) { return api.SKAPI_GetDocumentLength(r.xptId, document, &length); }));
    return std::to_string(length);
}

std::string GetApiError(Request& r) {
    DWORD code = 0;
    const int32_t type = r.DeviceType();
    r.Logged(r.Ok([&](TolvanAPI& api) { return api.SKAPI_GetEngineApiError(type, &code); }));
    return std::to_string(code);
}

std::string GetDeviceError(Request& r) {
    DWORD code = 0;
    r.Logged(r.Ok([&](TolvanAPI& api) { return api.SKAPI_GetDeviceError(r.xptId, &code); }));
    return std::to_string(code);
}

std::string GetDocumentType(Request& r) {
    DWORD type = 0;
    const auto document = static_cast<DWORD>(r.Arg32(r.arg1));
    r.Logged(r.Ok([&](TolvanAPI& api) { return api.SKAPI_GetDocumentType(r.xptId, document, &type); }));
    return std::to_string(type);
}

std::string GetDriverRelease(Request& r) {
    char buffer[64] = {};
    r.Logged(r.Ok([&](TolvanAPI& api) { return api.SKAPI_GetDriverRelease(buffer, sizeof buffer); }));
    return Bounded(buffer, sizeof buffer);
}

std::string GetSerialNumber(Request& r) {
    char buffer[32] = {};
    const bool ok = r.Ok([&](TolvanAPI& api) { return api.SKAPI_GetSerialNumber(r.xptId, buffer, sizeof buffer); });
    r.Logged(ok);
    return ok ? Bounded(buffer, sizeof buffer) : std::string();
}

std::string GetSorterParameter(Request& r) {
    if (r.numberOfArgs != 2)
        return "false";
    const auto number = static_cast<USHORT>(r.Arg64(r.arg2));
    AParameter parameter{};
    const bool ok = r.Ok([&](TolvanAPI& api) { return api.SKAPI_GetSorterParameter(r.xptId, number, &parameter); });
    r.Logged(ok);
    if (!ok)
        return std::string();
    // The texts are read within their fields, terminated or not.
    return Bounded(parameter.szDescription, sizeof parameter.szDescription) + "," +
           Bounded(parameter.szUnit, sizeof parameter.szUnit) + "," + std::to_string(parameter.wValue) + "," +
           std::to_string(parameter.wDefault) + "," + std::to_string(parameter.wMinimum) + "," +
           std::to_string(parameter.wMaximum);
}

std::string SetSorterParameter(Request& r) {
    if (r.numberOfArgs == 0)
        return "false";
    const auto number = static_cast<USHORT>(r.Arg64(r.arg2));
    const auto value = static_cast<USHORT>(r.Arg64(r.arg3));
    const bool ok = r.Ok([&](TolvanAPI& api) { return api.SKAPI_SetSorterParameter(r.xptId, number, value); });
    r.Logged(ok);
    return ok ? "true" : "false";
}

std::string FreeTrack(Request& r) { return r.device.TestForTrackFree(r.deviceId) ? "true" : "false"; }

std::string ItemBufferAnswer(Request& r, bool address) {
    uintptr_t where = 0;
    uint64_t size = 0;
    if (!r.device.ItemBuffer(r.itemNumber, r.xptId, where, size))
        return "0";
    return std::to_string(address ? uint64_t(where) : size);
}

std::string GetMultiPageTiffImageAddress(Request& r) { return ItemBufferAnswer(r, true); }
std::string GetMultiPageTiffImageByteCount(Request& r) { return ItemBufferAnswer(r, false); }

std::string GetMaxDPM(Request& r) {
    int documentsPerMinute = 0;
    r.Logged(r.Ok([&](TolvanAPI& api) { return api.SKAPI_GetMaxDPM(r.xptId, &documentsPerMinute); }));
    return std::to_string(documentsPerMinute);
}

std::string SetMaxDPM(Request& r) {
    if (r.numberOfArgs == 0)
        return "false";
    const int documentsPerMinute = r.Arg32(r.arg1);
    const bool ok = r.Ok([&](TolvanAPI& api) { return api.SKAPI_SetMaxDPM(r.xptId, documentsPerMinute); });
    r.Logged(ok);
    return ok ? "true" : "false";
}

std::string ImagePropertiesText(const _ImageProperties& p) {
    return std::to_string(p.Format) + "," + std::to_string(p.Paging) + "," + std::to_string(p.Resolution) + "," +
           std::to_string(p.ColorDepth) + "," + std::to_string(p.Threshold);
}

// One snippet per ";": Enable, Front, the seven area values and Millimeters.
std::string SnippetPropertiesText(const DeviceParameters& p) {
    std::string out;
    for (size_t i = 0; i < sizeof p.SnippetProperties / sizeof p.SnippetProperties[0]; ++i) {
        const _SnippetProperties& s = p.SnippetProperties[i];
        const _SnippetArea& a = s.Properties;
        if (i != 0)
            out += ";";
        out += std::to_string(s.Enable) + "," + std::to_string(s.Front) + "," + std::to_string(a.Xposition) + "," +
               std::to_string(a.Yposition) + "," + std::to_string(a.Width) + "," + std::to_string(a.Height) + "," +
               std::to_string(a.Orientation) + "," + std::to_string(a.Color) + "," + std::to_string(a.Compression) +
               "," + std::to_string(a.Millimeters);
    }
    return out;
}

std::string GetDeviceParameters(Request& r) {
    const std::string name = r.numberOfArgs == 0 ? std::string("Unknown") : r.arg1;
    DeviceParameters p{};
    const bool ok = r.Ok([&](TolvanAPI& api) { return api.SKAPI_GetDeviceParameters(r.xptId, &p); });
    r.Logged(ok);
    if (!ok)
        return std::string();
    if (name == "MICREnable")
        return std::to_string(p.bMICREnable);
    if (name == "MICRFont")
        return std::to_string(p.nMICRFont);
    if (name == "MICRSaveSamples")
        return std::to_string(p.bMICRSaveSamples);
    if (name == "MICRSpaces")
        return std::to_string(p.nMICRSpaces);
    if (name == "RejectSymbol")
        return p.cRejectSymbol == 0 ? std::string() : std::string(1, p.cRejectSymbol);
    if (name == "ImagePropertiesFront1")
        return ImagePropertiesText(p.ImagePropertiesFront1);
    if (name == "ImagePropertiesFront2")
        return ImagePropertiesText(p.ImagePropertiesFront2);
    if (name == "ImagePropertiesRear1")
        return ImagePropertiesText(p.ImagePropertiesRear1);
    if (name == "ImagePropertiesRear2")
        return ImagePropertiesText(p.ImagePropertiesRear2);
    if (name == "SnippetProperties")
        return SnippetPropertiesText(p);
    if (name == "PrintEnable")
        return std::to_string(p.bPrintEnable);
    if (name == "OneDoc")
        return std::to_string(p.bOneDoc);
    if (name == "FeedingMode")
        return std::to_string(p.nFeedingMode);
    mLog.Log("Warning: Unknown device parameter requested.");
    return std::string();
}

std::string GetFwVersion(Request& r) {
    char buffer[250] = {};
    r.Ok([&](TolvanAPI& api) { return api.SKAPI_GetFwVersion(r.xptId, buffer, sizeof buffer); });
    return Bounded(buffer, sizeof buffer);
}

std::string HopperEmpty(Request& r) {
    uint32_t state = 0;
    if (!r.device.SorterState(state))
        return "Msg Window Not Initialized";
    if (state != 5)
        return "Sorter State is not online.  Passthrough call not valid;";
    BOOL empty = 0;
    r.Ok([&](TolvanAPI& api) { return api.SKAPI_IsFeederEmpty(r.xptId, &empty); });
    return empty != 0 ? "True" : "False";
}

std::string GetPocketStatus(Request& r) {
    const int32_t pocket = r.numberOfArgs < 1 ? 0 : r.Arg32(r.arg1);
    if (!r.device.IsHalvo(r.deviceId))
        return "Scanner does not support GetPocketStatus passthrough call.";
    if (static_cast<uint32_t>(pocket) >= 3)
        return "Illegal pocket number parameter.";
    DWORD status = 0;
    if (!r.Ok([&](TolvanAPI& api) { return api.SKAPI_GetFullPocketStatus(r.xptId, &status); }))
        return "Passthrough call failed.  Please ensure this call is made in the DeviceOnline or DeviceFeeding state.";
    const DWORD full = pocket == 1 ? 1 : 2;
    return status == full ? "Full" : "Not Full";
}

std::string GetFeatureFeederSD(Request& r) {
    uint32_t value = 0;
    if (!r.Ok([&](TolvanAPI& api) { return api.SKAPI_GetDeviceFeature(r.xptId, 7, &value, sizeof value); }))
        return "Passthrough call failed.  Passthrough is only available for SX devices.";
    r.device.SetFeederSD(value);
    return std::to_string(value);
}

std::string ServicePrinterHead(Request& r) {
    if (!r.device.IsHalvo(r.deviceId))
        return "Device is not a Scryon Halvo.";
    const int32_t id = r.Arg32(r.arg1);
    if (id < 1 || id > 3)
        return "Passthrough call failed. Please use a valid ServiceID.";
    static const char* const Services[] = {"SERVICE_CLEANING", "SERVICE_CAPPING", "SERVICE_PURGING"};
    if (!r.Ok([&](TolvanAPI& api) { return api.SKAPI_ServicePrinterHead(r.xptId, static_cast<DWORD>(id)); }))
        return "Printer Head Cleaning Cycle failed.";
    return std::string("Printer Head Cleaning Cycle(") + Services[id - 1] + ") complete.";
}

const std::pair<const char*, Command> Commands[] = {
    {"GetSorterError", GetSorterError},
    {"GetPrinterCartridgeInfo", GetPrinterCartridgeInfo},
    {"ResetPrinterDropsCounter", ResetPrinterDropsCounter},
    {"ReadPrinterDropsCounter", ReadPrinterDropsCounter},
    {"GetHistoricalCounter", GetHistoricalCounter},
    {"ResetHistoricalCounter", ResetHistoricalCounter},
    {"SetImageAdjustment", SetImageAdjustment},
    {"GetMaxPowerCellValue", GetMaxPowerCellValue},
    {"GetImageSnippetAddress", GetImageSnippetAddress},
    {"GetImageSnippetByteCount", GetImageSnippetByteCount},
    {"GetAPIRelease", GetAPIRelease},
    {"GetDocumentLength", GetDocumentLength},
    {"GetApiError", GetApiError},
    {"GetDeviceError", GetDeviceError},
    {"GetDocumentType", GetDocumentType},
    {"GetDriverRelease", GetDriverRelease},
    {"GetSerialNumber", GetSerialNumber},
    {"GetSorterParameter", GetSorterParameter},
    {"SetSorterParameter", SetSorterParameter},
    {"FreeTrack", FreeTrack},
    {"GetMultiPageTiffImageAddress", GetMultiPageTiffImageAddress},
    {"GetMultiPageTiffImageByteCount", GetMultiPageTiffImageByteCount},
    {"GetMaxDPM", GetMaxDPM},
    {"SetMaxDPM", SetMaxDPM},
    {"GetDeviceParameters", GetDeviceParameters},
    {"GetFwVersion", GetFwVersion},
    {"GetFirmwareVersion", GetFwVersion},
    {"HopperEmpty", HopperEmpty},
    {"GetPocketStatus", GetPocketStatus},
    {"GetFeatureFeederSD", GetFeatureFeederSD},
    {"ServicePrinterHead", ServicePrinterHead},
};

} // namespace

std::optional<std::string> AnswerPassThrough(PassThroughDevice& device, const std::string& deviceId,
                                             const std::string& request) {
    XmlFileInfo document;
    document.Read(request);
    const std::string method = document.GetValue("/PassThroughCall/Method", true);
    Command command = nullptr;
    for (const auto& [name, run] : Commands) {
        if (equalToNoCase(method, name)) {
            command = run;
            break;
        }
    }
    if (command == nullptr)
        return std::nullopt;
    Request r{device,
              device.Api(),
              deviceId,
              device.XptIdOf(deviceId),
              static_cast<int32_t>(LeadingNumber(document.GetValue("/PassThroughCall/NumberOfArgs", true))),
              static_cast<int32_t>(LeadingNumber(document.GetValue("/PassThroughCall/ItemNumber", true))),
              document.GetValue("/PassThroughCall/Arg1", true),
              document.GetValue("/PassThroughCall/Arg2", true),
              document.GetValue("/PassThroughCall/Arg3", true)};
    const std::string answer = command(r);
    std::string path;
    document.AddContainer("/PassThroughReturn", path);
    document.AddValueTranslated(path, "Return", answer, true);
    std::string text;
    document.Write(text);
    return text;
}

} // namespace TolvanPlugin
