// The WQ:Mark's card and page image options; runs with the options lock held, inside the options
// block of the Change Parameters state.

#include "PluginMain.h"

#include "PluginLogging.h"
#include "WQMarkImageOptions.h"

PELLIX_PLUGIN_FILE_LOG()

void PluginMain::SetupWQMarkImageOptions(const std::string& deviceId) {
    QDR_CALL_LOGGER(call, mLog, deviceId);
    if (!IsWQmark(deviceId))
        return;
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    TolvanPlugin::WQMarkImageFlags flags;
    flags.frontBitonal = m_NeedFrontImage1;
    flags.frontGrey = m_NeedFrontImage2;
    flags.frontColour = m_NeedFrontImage3;
    flags.rearBitonal = m_NeedRearImage1;
    flags.rearGrey = m_NeedRearImage2;
    flags.rearColour = m_NeedRearImage3;
    flags.needFrontStamp = m_NeedFrontStamp;
    flags.frontStampPresent = m_FrontStampPresent;
    const TolvanPlugin::WQMarkImageSetup setup = TolvanPlugin::SetupWQMarkImages(m_UniqueOptionsReader, flags);
    for (const TolvanPlugin::DocProcessingParameter& p : setup.parameters) {
        int32_t value = p.value;
        if (m_pTolvanAPI)
            m_pTolvanAPI->SKAPI_SetDocProcessingParam(xptId, p.medium, p.number, &value, sizeof value);
    }
    for (int medium = 0; medium < 2; ++medium) {
        for (int slot = 0; slot < 4; ++slot) {
            ImageDeliveryEntry& entry = m_ImageDelivery[medium + 1][slot];
            entry.ColorType = setup.images[medium][slot].colorType;
            entry.Deliver = setup.images[medium][slot].deliver;
        }
    }
}
