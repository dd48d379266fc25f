// The plug-in's driver exception names and the sorter error decoders of each family, called on the
// message thread while an exception message is handled.

#include "PluginMain.h"

#include "PluginLogging.h"

PELLIX_PLUGIN_FILE_LOG()

const char* PluginMain::GetDriverExceptionString(DriverExceptions value) {
    return TolvanPlugin::GetDriverExceptionString(value);
}

namespace {

PluginMain::DriverExceptions Decode(TolvanPlugin::SorterFamily family, TolvanAPI* api, uint32_t xptId,
                                    std::atomic<uint32_t>& last) {
    uint32_t word = last;
    const auto result = TolvanPlugin::DecodeSorterError(family, api, xptId, word);
    last = word;
    return result;
}

} // namespace

PluginMain::DriverExceptions PluginMain::GetQMarkSorterError(uint32_t xptId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, xptId);
    return static_cast<DriverExceptions>(
        call.Return(static_cast<int32_t>(Decode(TolvanPlugin::SorterFamily::QMark, m_pTolvanAPI.get(), xptId, m_LastSorterError))));
}

PluginMain::DriverExceptions PluginMain::GetWQMarkSorterError(uint32_t xptId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, xptId);
    return static_cast<DriverExceptions>(
        call.Return(static_cast<int32_t>(Decode(TolvanPlugin::SorterFamily::WQMark, m_pTolvanAPI.get(), xptId, m_LastSorterError))));
}

PluginMain::DriverExceptions PluginMain::GetHalvoSorterError(uint32_t xptId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, xptId);
    return static_cast<DriverExceptions>(
        call.Return(static_cast<int32_t>(Decode(TolvanPlugin::SorterFamily::Halvo, m_pTolvanAPI.get(), xptId, m_LastSorterError))));
}

PluginMain::DriverExceptions PluginMain::GetSxSorterError(uint32_t xptId) {
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, xptId);
    return static_cast<DriverExceptions>(
        call.Return(static_cast<int32_t>(Decode(TolvanPlugin::SorterFamily::Sx, m_pTolvanAPI.get(), xptId, m_LastSorterError))));
}
