#pragma once
// The bundle's one implementation of the host callback interface: it keeps the host functions the
// core hands over by name and converts each callback to the host function's plain types. It also
// owns the plug-in object and is the entry table's way to it.

#include "KeptAtExit.h"
#include "PluginInterface.h"
#include "PluginCInterface/PluginCInterfaceDefs.h"
#include "Src/PellixInterface.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class PellixCInterfaceWrapper : public PellixInterface {
public:
    PellixCInterfaceWrapper();
    ~PellixCInterfaceWrapper() override;
    PellixCInterfaceWrapper(const PellixCInterfaceWrapper&) = delete;
    PellixCInterfaceWrapper& operator=(const PellixCInterfaceWrapper&) = delete;

    void UsePellixInterface(PellixInterface* pellixInterface);
    // Stores one host function by its exact name; an unknown name changes nothing.
    void SetPellixFunction(std::string name, QDR::PluginCInterface::FunctionRetType function);

    // Callbacks of the plug-in towards the core.
    void PluginInitializationComplete(bool hadErrors) override;
    void RequestPluginDisconnect() override;
    void SendPassThroughMessage(std::string deviceId, std::string xml) override;
    PellixDeviceStates GetPellixDeviceState(std::string deviceId) override;
    void InitializingDevices() override;
    void DevicesInitialized() override;
    void DeviceConnected(std::string deviceId) override;
    void DeviceDisconnected(std::string deviceId) override;
    bool ReadyToChangeOptions(std::string deviceId) override;
    bool OptionsEnabled(std::string deviceId) override;
    void DeviceIsIdle(std::string deviceId) override;
    void ButtonPushed(std::string deviceId, PellixButtonTypes button) override;
    void StartedExceptionHandling(std::string deviceId, std::string exceptionXml) override;
    void EndedExceptionHandling(std::string deviceId) override;
    bool UseBatchEndorseMode(std::string deviceId, PellixSides side) override;
    bool UseCurrentItemEndorseMode(std::string deviceId, PellixSides side) override;
    bool UseNextItemEndorseMode(std::string deviceId, PellixSides side, bool beforeUpstreamData) override;
    void FeedingStopped(std::string deviceId, PellixFeedSources source, PellixFeedingStoppedReasons reason) override;
    void NewItem(std::string deviceId, int32_t itemId) override;
    void NewImage(std::string deviceId, void* bytes, int32_t byteCount, std::string xml) override;
    void EndOfUpstreamData(std::string deviceId, std::string xml) override;
    void ItemSuspended(std::string deviceId, int32_t itemId) override;
    void ItemFinished(std::string deviceId, std::string xml) override;
    bool GetDriverOptionsFileName(std::string& fileName) override;
    bool GetGenericOptionsFileName(std::string& fileName) override;
    bool GetTransportInfoFileName(std::string& fileName) override;
    void NewItemEx(std::string deviceId, std::string xml) override;
    bool SetItemReference(std::string deviceId, void* reference, int32_t itemId) override;
    bool GetItemReference(std::string deviceId, void*& reference, int32_t itemId) override;
    bool UsePluginDefinedEndorsementMode(std::string deviceId, PellixSides side, std::string xml) override;
    bool RequestItemEndorsement(std::string deviceId, PellixSides side, std::string xml) override;
    bool GetPellixAppID(std::string deviceId, int32_t itemId, int32_t& applicationId) override;
    bool SendOEMLoggingMessage(const char* text, ...) override;
    bool OemCleaningModeFinished(std::string deviceId, bool success) override;
    void PellixCleaningBeginning() override;

    // The entry table's way to the plug-in object.
    std::string GetAPIVersion();
    bool GetPluginDescription(std::string& description);
    bool InitializePlugin(std::string xml);
    bool ShutdownPlugin();
    bool GetErrors(std::string& errors);
    void ReceivePassThroughMessage(std::string deviceId, std::string xml);
    PluginDeviceAttachedStatus AreDevicesAttached();
    bool InitializeDevices();
    bool ShutdownDevices();
    PellixDeviceStates GetDeviceState(std::string deviceId);
    bool GetDeviceConfiguration(std::string deviceId, std::string& xml);
    bool GetUniqueOptionsSupported(std::string deviceId, std::string& xml);
    bool PrepareToChangeOptions(std::string deviceId);
    bool EnableOptions(std::string deviceId, std::string genericXml, std::string uniqueXml);
    bool StartFeeding(std::string deviceId, PellixFeedSources feedSource, int32_t count);
    bool StopFeeding(std::string deviceId);
    bool ProcessItem(std::string deviceId, std::string xml);
    bool SuspendItem(std::string deviceId, int32_t itemId);
    bool SetEndorseText(std::string deviceId, PellixSides side, std::string& text);
    bool EjectItems(std::string deviceId);
    bool ExceptionProcessed(std::string deviceId);
    bool ExceptionProcessing(std::string deviceId, bool& handled, std::string& xml);
    bool ItemCreated(std::string deviceId, int32_t itemId);
    bool ItemCompleted(std::string deviceId, int32_t itemId);
    bool PluginHandlesImageFileSets();
    bool SetImageFileSetDirectory(const char* folder);
    bool SetImageFileSetHeaderText(const char* text);
    bool SetImageFileSetName(const char* name);
    bool SetImageFileSetItemText(const char* text);
    bool ClearTrack(std::string deviceId);
    bool StartOEMCleaningMode(std::string deviceId);
    bool CancelOEMCleaningMode(std::string deviceId);
    bool ValidateCleaningMode();

    enum HostSlot : size_t {
#define PELLIX_HOST_SLOT(name, result, arguments) Slot_##name,
        PELLIX_HOST_CALLBACKS(PELLIX_HOST_SLOT)
#undef PELLIX_HOST_SLOT
        HostSlotCount
    };

private:
    // A host function with the call through it marked as a call into the core (KeptAtExit.h).
    template <class F> class HostCall;
    template <class R, class... A> class HostCall<R (*)(A...)> {
    public:
        explicit HostCall(R (*function)(A...)) : m_Function(function) {}
        bool operator==(std::nullptr_t) const { return m_Function == nullptr; }
        R operator()(A... arguments) const {
            QDR::PluginFramework::CallIntoTheCore call;
            return m_Function(arguments...);
        }

    private:
        R (*m_Function)(A...);
    };
    template <HostSlot S, class F> HostCall<F> Host() const {
        return HostCall<F>(reinterpret_cast<F>(m_HostFunctions[S].load(std::memory_order_acquire)));
    }
    bool FileNameQuery(HostSlot slot, const char* name, std::string& fileName);

    // The core rewrites the slots (cleaning mode) while plug-in threads call through them, so each
    // slot is one indivisible pointer.
    std::array<std::atomic<QDR::PluginCInterface::FunctionRetType>, HostSlotCount> m_HostFunctions{};
    PluginInterface* m_ScannerPlugin = nullptr;
};
