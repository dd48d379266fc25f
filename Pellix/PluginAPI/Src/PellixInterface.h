#pragma once
// Everything a scanner plug-in reports to or asks of the core, as one interface class. On the
// core's side the host callbacks end in the current implementation (the plug-in host's driver, or
// the cleaning mode while it runs); plug-ins are built with the same class and call the core
// through it. Every default ignores its arguments and writes no out-parameter.

#include "PluginCInterface/PluginCInterfaceDefs.h"

#include <cstdint>
#include <string>

class PellixInterface {
public:
    PellixInterface() = default;
    virtual ~PellixInterface() = default;

    virtual void PluginInitializationComplete(bool /*hadErrors*/) {}
    virtual void RequestPluginDisconnect() {}
    virtual void SendPassThroughMessage(std::string /*deviceId*/, std::string /*xml*/) {}
    virtual PellixDeviceStates GetPellixDeviceState(std::string /*deviceId*/) { return DeviceState_Unknown; }
    virtual void InitializingDevices() {}
    virtual void DevicesInitialized() {}
    virtual void DeviceConnected(std::string /*deviceId*/) {}
    virtual void DeviceDisconnected(std::string /*deviceId*/) {}
    virtual bool ReadyToChangeOptions(std::string /*deviceId*/) { return true; }
    virtual bool OptionsEnabled(std::string /*deviceId*/) { return true; }
    virtual void DeviceIsIdle(std::string /*deviceId*/) {}
    virtual void ButtonPushed(std::string /*deviceId*/, PellixButtonTypes /*button*/) {}
    virtual void StartedExceptionHandling(std::string /*deviceId*/, std::string /*exceptionXml*/) {}
    virtual void EndedExceptionHandling(std::string /*deviceId*/) {}
    virtual bool UseBatchEndorseMode(std::string /*deviceId*/, PellixSides /*side*/) { return true; }
    virtual bool UseCurrentItemEndorseMode(std::string /*deviceId*/, PellixSides /*side*/) { return true; }
    virtual bool UseNextItemEndorseMode(std::string /*deviceId*/, PellixSides /*side*/, bool /*beforeUpstreamData*/) {
        return true;
    }
    virtual void FeedingStopped(std::string /*deviceId*/, PellixFeedSources /*source*/,
                                PellixFeedingStoppedReasons /*reason*/) {}
    virtual void NewItem(std::string /*deviceId*/, int32_t /*itemId*/) {}
    // The bytes stay the plug-in's: an implementation copies what it keeps before returning.
    virtual void NewImage(std::string /*deviceId*/, void* /*bytes*/, int32_t /*byteCount*/, std::string /*xml*/) {}
    virtual void EndOfUpstreamData(std::string /*deviceId*/, std::string /*xml*/) {}
    virtual void ItemSuspended(std::string /*deviceId*/, int32_t /*itemId*/) {}
    virtual void ItemFinished(std::string /*deviceId*/, std::string /*xml*/) {}
    virtual bool GetDriverOptionsFileName(std::string& /*fileName*/) { return false; }
    virtual bool GetGenericOptionsFileName(std::string& /*fileName*/) { return false; }
    virtual bool GetTransportInfoFileName(std::string& /*fileName*/) { return false; }
    virtual void NewItemEx(std::string /*deviceId*/, std::string /*xml*/) {}
    virtual bool SetItemReference(std::string /*deviceId*/, void* /*reference*/, int32_t /*itemId*/) { return false; }
    virtual bool GetItemReference(std::string /*deviceId*/, void*& /*reference*/, int32_t /*itemId*/) { return false; }
    virtual bool UsePluginDefinedEndorsementMode(std::string /*deviceId*/, PellixSides /*side*/, std::string /*xml*/) {
        return true;
    }
    virtual bool RequestItemEndorsement(std::string /*deviceId*/, PellixSides /*side*/, std::string /*xml*/) {
        return true;
    }
    virtual bool GetPellixAppID(std::string /*deviceId*/, int32_t /*itemId*/, int32_t& /*applicationId*/) {
        return true;
    }
    // Declared in printf form, but only a finished line ever travels: implementations take the
    // first argument as the text itself and never use it as a format.
    virtual bool SendOEMLoggingMessage(const char* /*text*/, ...) { return true; }
    virtual bool OemCleaningModeFinished(std::string /*deviceId*/, bool /*success*/) { return true; }
    virtual void PellixCleaningBeginning() {}
};
