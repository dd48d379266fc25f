// The exception choice, the OEM error and the /Exception documents.

#include "ExceptionReporting.h"

#include "OEM-API/TolvanAPIWrapper.h"
#include "PluginBase.h"
#include "Util/XmlFileInfo.h"

namespace TolvanPlugin {

ExceptionChoice ChooseException(int32_t driverException) {
    switch (driverException) {
    case DriverExceptionDocumentLost:
    case DriverExceptionFeedFailure:
        return {1, 10, 1};
    case DriverExceptionDoubleFeed:
        return {5, 26, 1};
    case DriverExceptionFreeTrack:
        return {5, 1, 1};
    case DriverExceptionImageCompression:
        return {5, 30, 1};
    case DriverExceptionPrinterError:
        return {5, 25, 12};
    case DriverExceptionTooLateTooPocket:
        return {5, 2, 22};
    case DriverExceptionSoftwareOverload:
    case DriverExceptionExtendedParameter:
        return {5, 3, 1};
    case DriverExceptionDisconnected:
    case DriverExceptionDisconnectedFeeding:
        return {8, 5, 1, true};
    case DriverExceptionDocumentLostCover:
    case DriverExceptionCoverOpen:
        return {1, 24, 1};
    case DriverExceptionPocketFull:
        return {1, 4, 22};
    case DriverExceptionFrankingFailed:
        return {5, 11, 13};
    case DriverExceptionEndorsementTooLong:
        return {3, 27, 12};
    case DriverExceptionCartridgeMissing:
        return {1, 21, 12};
    case DriverExceptionSorterErrorPending:
        return {5, 10, 1};
    case DriverExceptionDoubleFeedSelfTestFailed:
        return {5, 9, 1};
    case DriverExceptionUnknown:
        return {7, -1, -1};
    default:
        return {3, 1, 1};
    }
}

OemError GetOemError(SorterFamily family, int32_t lastDeviceError, uint32_t lastSorterError) {
    if (lastDeviceError != 293)
        return {TolvanAPI::qdr_GetSkApiDeviceErrorString(static_cast<uint32_t>(lastDeviceError)),
                static_cast<uint32_t>(lastDeviceError)};
    switch (family) {
    case SorterFamily::Halvo:
        return {TolvanAPI::qdr_GetHalvoSorterErrorString(lastSorterError, true), (lastSorterError >> 16) & 0xFFu};
    case SorterFamily::QMark:
    case SorterFamily::WQMark:
        return {TolvanAPI::qdr_GetMarkSorterErrorString(lastSorterError, true), (lastSorterError >> 16) & 0xFFu};
    case SorterFamily::Sx:
        break;
    }
    return {TolvanAPI::qdr_GetSkApiSorterErrorString(lastSorterError, true), (lastSorterError >> 8) & 0xFFu};
}

namespace {

std::string Document(const std::string& severity, const std::string& type, const std::string& typeNumber,
                     const std::string& device, const std::string& deviceNumber, const ExceptionText& text,
                     const OemError& oem) {
    XmlFileInfo document;
    std::string path;
    document.AddContainer("/Exception", path);
    const std::pair<const char*, const std::string*> values[] = {
        {"Severity", &severity},          {"Type", &type},
        {"Type#", &typeNumber},           {"Device", &device},
        {"Device#", &deviceNumber},       {"Description", &text.description},
        {"Instructions", &text.instructions},
    };
    for (const auto& [name, value] : values)
        document.AddValueTranslated(path, name, *value, true);
    std::string oemPath;
    document.AddContainer("/Exception/OEM_Error", oemPath);
    document.AddValueTranslated(oemPath, "Name", oem.name, true);
    document.AddValueTranslated(oemPath, "Number", std::to_string(oem.number), true);
    std::string out;
    document.Write(out);
    return out;
}

} // namespace

std::string BuildExceptionDocument(const ExceptionChoice& choice, const ExceptionText& text, const OemError& oem) {
    return Document(std::to_string(choice.severity),
                    PluginBase::PellixExceptionTypesToString(static_cast<PellixExceptionTypes>(choice.type)),
                    std::to_string(choice.type),
                    PluginBase::PellixExceptionDevicesToString(static_cast<PellixExceptionDevices>(choice.device)),
                    std::to_string(choice.device), text, oem);
}

std::string BuildUnableToFreeTrackDocument(const std::string& messageFile) {
    const ExceptionText text =
        SplitExceptionMessageKeepingStop(GetExceptionMessage(messageFile, ExceptionMessageSection, "ExceptionFreeTrack"));
    return Document("1", "TransportExceptionJam", "1", "TransportExceptionDeviceTransport", "1", text,
                    {"DriverExceptionFreeTrack", 4});
}

std::string GetExceptionTypeString(int32_t type) {
    if (type < 0 || type > 27)
        return "TransportExceptionUnknown (" + std::to_string(type) + ")";
    return "Transport" + PluginBase::PellixExceptionTypesToString(static_cast<PellixExceptionTypes>(type));
}

} // namespace TolvanPlugin
