#include "PellixAPIInterfaceBase.h"

#include "PellixEventManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

// Stands in for the driver's log before UseLog: records nothing.
QDR::Logging::CoreLogger& SilentLog() {
    static QDR::Logging::CoreLogger log;
    return log;
}

} // namespace

PellixAPIInterfaceBase::PellixAPIInterfaceBase() = default;

PellixAPIInterfaceBase::~PellixAPIInterfaceBase() = default;

void PellixAPIInterfaceBase::InitServerConnection() {}

bool PellixAPIInterfaceBase::SetApplicationSpecifiedDataDirectory(std::string folder) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_pLog ? *m_pLog : SilentLog(), folder);
    m_ApplicationSpecifiedDataDirectory = std::move(folder);
    return call.Return(true);
}

std::string PellixAPIInterfaceBase::GetApplicationSpecifiedDataDirectory() {
    switch (static_cast<int>(m_PellixState.load())) {
    case -1:
    case TransportShutDown:
    case TransportStartingUp:
    case TransportShuttingDown:
        return m_ApplicationSpecifiedDataDirectory.Get();
    default:
        return m_PluginDataFolder.Get();
    }
}

// The conversions compare as unsigned, so negative numbers count as very large.
PellixSides PellixAPIInterfaceBase::LongToPellixSide(long value) {
    return static_cast<unsigned long>(value) == 0 ? TransportFront : TransportRear;
}

const char* PellixAPIInterfaceBase::GetBeforeUpstreamDataString(bool needed) {
    return needed ? "NeededBeforeUpstreamData" : "NotNeededBeforeUpstreamData";
}

PellixBlipTypes PellixAPIInterfaceBase::LongToPellixBlipType(long value) {
    switch (static_cast<unsigned long>(value)) {
    case 1:
        return TransportItemBlip;
    case 2:
        return TransportBatchBlip;
    default:
        return TransportNoBlip;
    }
}

PellixImageColorTypes PellixAPIInterfaceBase::LongToPellixImageColorType(long value) {
    return static_cast<unsigned long>(value) <= 5 ? static_cast<PellixImageColorTypes>(value)
                                                  : static_cast<PellixImageColorTypes>(-1);
}

const char* PellixAPIInterfaceBase::GetBoolString(bool value) {
    return value ? "true" : "false";
}

const char* PellixAPIInterfaceBase::GetStorageFileTypeString(StorageFileTypes type) {
    switch (type) {
    case StorageFileNone:
        return "None";
    case StorageFileFrontImage:
        return "FIM";
    case StorageFileSecondFrontImage:
        return "FI2";
    case StorageFileRearImage:
        return "RIM";
    case StorageFileSecondRearImage:
        return "RI2";
    }
    return "StorageFileType Unknown";
}

PellixFeedModes PellixAPIInterfaceBase::LongToPellixFeedMode(long value) {
    return static_cast<unsigned long>(value) <= 1 ? static_cast<PellixFeedModes>(value)
                                                  : static_cast<PellixFeedModes>(0);
}

std::string PellixAPIInterfaceBase::GetTransportInfoFileName() {
    return m_TransportInfoIni.GetFileName();
}

PellixReturnValues PellixAPIInterfaceBase::SaveLogToFileEx(const char* file, bool clear) {
    QDR_CALL_LOGGER_WITH_RETURN(call, m_pLog ? *m_pLog : SilentLog(), QDR::StringFormat::str_obj(file),
                                clear);
    std::string path = file && *file ? file : "PellixLog.log";

    PellixLoggingSettings settings = PellixLoggingSettings::Read();
    m_LogIniPath = settings.iniPath;
    QDR::Logging::CoreSharedLogger ring(settings.name.c_str(),
                                        static_cast<uint32_t>(settings.numberOfRecords),
                                        static_cast<uint32_t>(settings.lengthOfRecord));
    bool written =
        ring.m_MemoryLogger.IsAttached() && ring.m_MemoryLogger.WriteCurrentLogDataToFile(path.c_str());
    // A ring without records writes no file; the caller still gets the (empty) file it asked for,
    // owner-only like every saved log.
    if (written) {
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            written = fd >= 0 && ::fchmod(fd, 0600) == 0;
            if (fd >= 0)
                written = ::close(fd) == 0 && written;
        }
    }
    if (!written)
        return call.Return(PellixReturn_ErrorWritingToFile);
    if (clear)
        ring.m_MemoryLogger.ClearLogging();
    return call.Return(PellixReturn_Success);
}

PellixFeedModes PellixAPIInterfaceBase::GetFeedMode() {
    return static_cast<PellixFeedModes>(0);
}

PellixTransportStates PellixAPIInterfaceBase::GetPreviousState() {
    return m_PreviousState;
}

void PellixAPIInterfaceBase::SetPreviousState(PellixTransportStates state) {
    m_PreviousState = state;
}

PellixFeedSources PellixAPIInterfaceBase::LongToPellixFeedSource(long value) {
    return static_cast<unsigned long>(value) <= 5 ? static_cast<PellixFeedSources>(value)
                                                  : static_cast<PellixFeedSources>(-1);
}

std::string PellixAPIInterfaceBase::GetMethodNameFromString(std::string& text) {
    return text.substr(0, text.find('('));
}
