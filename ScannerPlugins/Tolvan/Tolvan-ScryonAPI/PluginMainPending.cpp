// The steps that belong to exception reporting, ink-jet printing and the colour Q:Mark images.
// This build of the plug-in does not report exceptions or print: such a step logs and does
// nothing, and a device message of them is logged, what it carries is given back to its owner,
// and a front-library thread held for it is released, so that the device is never left waiting.

#include "PluginMain.h"

#include "PluginLogging.h"

#include <memory>

PELLIX_PLUGIN_FILE_LOG()

using QDR::Thread::PARAM_TYPE;

namespace {

const char* HandlerName(unsigned id) {
    switch (id) {
    case UM_OnSorterNewDocument:
        return "OnSorterNewDocument";
    case UM_OnSorterMicrAvailable:
        return "OnSorterMicrAvailable";
    case UM_OnSorterSetItemOutput:
        return "OnSorterSetItemOutput";
    case UM_OnSorterException:
        return "OnSorterException";
    case UM_OnSorterImagesReady:
        return "OnSorterImagesReady";
    case UM_OnSorterSnippetsReady:
        return "OnSorterSnippetsReady";
    case UM_OnSorterDocumentInsidePocket:
        return "OnSorterDocumentInsidePocket";
    case UM_OnSorterDocumentComplete:
        return "OnSorterDocumentComplete";
    case UM_OnSorterStandBy:
        return "OnSorterStandBy";
    case UM_OnSorterSetDownstreamOptions:
        return "OnSorterSetDownstreamOptions";
    case UM_OnSorterStateChange:
        return "OnSorterNewState";
    case UM_OnSorterHopperEmpty:
        return "OnSorterHopperEmpty";
    case UM_OnSorterMaintenanceRequest:
        return "OnSorterMaintenanceRequest";
    case UM_OnFeedingStopped:
        return "OnFeedingStopped";
    case UM_OnDeviceOnLineState:
        return "OnDeviceOnLineState";
    case UM_EndedExceptionHandling:
        return "OnEndedExceptionHandling";
    case UM_OnStartFeeding:
        return "OnStartFeeding";
    case UM_OnStopFeeding:
        return "OnStopFeeding";
    default:
        return "(unknown)";
    }
}

} // namespace

void PluginMain::OnDeviceMessageNotActedOn(unsigned id, PARAM_TYPE, PARAM_TYPE second) {
    QDR_CALL_LOGGER(call, mLog, HandlerName(id));
    mLog.Log("Warning: ", HandlerName(id), ": the device message is not acted on.");
    ReleaseDeviceMessage(id, second);
    MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow;
    if (receiver == nullptr)
        return;
    switch (id) {
    case UM_OnSorterNewDocument:
    case UM_OnSorterMicrAvailable:
    case UM_OnSorterSetItemOutput:
    case UM_OnSorterImagesReady:
    case UM_OnSorterDocumentInsidePocket:
    case UM_OnSorterSetDownstreamOptions:
        receiver->SignalThreadToContinue();
        break;
    case UM_OnSorterException:
        if (receiver->GetOnSorterExceptionMessageEventWaitBool())
            receiver->SignalThreadToContinue();
        break;
    case UM_OnSorterDocumentComplete:
        if (receiver->GetWaitingForSignal())
            receiver->SignalThreadToContinue();
        break;
    default:
        break;
    }
}

void PluginMain::ReleaseDeviceMessage(unsigned id, PARAM_TYPE second) {
    std::unique_ptr<SorterMessageData> record(reinterpret_cast<SorterMessageData*>(second));
    // The front library's image records go back to it exactly once.
    if (!record || !m_pTolvanAPI)
        return;
    auto* images = reinterpret_cast<ImagesStruct*>(static_cast<uintptr_t>(record->Value));
    if (id == UM_OnSorterImagesReady)
        m_pTolvanAPI->SKAPI_FreeImagesBuffer(images);
    else if (id == UM_OnSorterSnippetsReady)
        m_pTolvanAPI->SKAPI_FreeSnippetBuffer(images);
}

void PluginMain::OnInternalMessageNotActedOn(unsigned id, PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, mLog, HandlerName(id));
    mLog.Log("Warning: ", HandlerName(id), ": the message is not acted on.");
    if (id == UM_OnStartFeeding || id == UM_OnStopFeeding)
        delete reinterpret_cast<std::string*>(first);
    else if (id == UM_OnDeviceOnLineState)
        delete reinterpret_cast<uint64_t*>(first);
}
