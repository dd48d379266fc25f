#include "PellixAPIInterfaceBase.h"

#include "PellixEventManager.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // A regular file, or none yet, gets the whole log written beside it and put in its place (also
    // from a ring that writes nothing), so that a failed save leaves an earlier log as it was. A
    // pipe is written only while someone reads it (this open never waits for a reader), kept open
    // until the log is written so that the reader sees one whole log; anything else is refused.
    bool written = false;
    struct stat status {};
    const bool fileOrNone = ::stat(path.c_str(), &status) == 0 ? S_ISREG(status.st_mode) : errno == ENOENT;
    if (ring.m_MemoryLogger.IsAttached() && fileOrNone) {
        written = ring.m_MemoryLogger.WriteWholeLogToFile(path.c_str());
    } else if (ring.m_MemoryLogger.IsAttached()) {
        const int ready = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (ready >= 0) {
            written = ::fstat(ready, &status) == 0 && S_ISFIFO(status.st_mode) &&
                      ring.m_MemoryLogger.WriteCurrentLogDataToFile(path.c_str());
            written = ::close(ready) == 0 && written;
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
