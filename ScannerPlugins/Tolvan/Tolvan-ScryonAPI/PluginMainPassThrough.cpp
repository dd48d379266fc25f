// The plug-in's side of the pass-through methods: what the methods read of the plug-in, and the
// answer sent back through the core.

#include "PluginMain.h"

#include "PassThroughCommands.h"
#include "PluginLogging.h"

PELLIX_PLUGIN_FILE_LOG()

class PassThroughPlugin : public TolvanPlugin::PassThroughDevice {
public:
    explicit PassThroughPlugin(PluginMain& plugin) : m_Plugin(plugin) {}

    TolvanAPI* Api() override { return m_Plugin.m_pTolvanAPI.get(); }
    uint32_t XptIdOf(const std::string& deviceId) override { return m_Plugin.GetTransportIdFromString(deviceId); }
    int32_t TypeOf(uint32_t xptId) override { return m_Plugin.GetTypeFromId(xptId); }
    bool IsQmark(const std::string& deviceId) override { return m_Plugin.IsQmark(deviceId); }
    bool IsWQmark(const std::string& deviceId) override { return m_Plugin.IsWQmark(deviceId); }
    bool IsBrevant(const std::string& deviceId) override { return m_Plugin.IsBrevant(deviceId); }
    bool IsHalvo(const std::string& deviceId) override { return m_Plugin.IsHalvo(deviceId); }
    bool SorterState(uint32_t& state) override {
        MsxMsgRcvThreadWindow* receiver = m_Plugin.m_pMsgRcvThreadWindow;
        if (receiver == nullptr)
            return false;
        state = receiver->CurrentSorterState();
        return true;
    }
    bool TestForTrackFree(const std::string& deviceId) override { return m_Plugin.TestForTrackFree(deviceId); }
    bool Snippet(int64_t itemNumber, int64_t slot, uint32_t xptId, uintptr_t& address, uint64_t& size) override {
        std::lock_guard<std::mutex> lock(m_Plugin.m_CheckQueueMutex);
        void* bytes = nullptr;
        int64_t count = 0;
        if (!m_Plugin.m_CheckQueue.GetSnippet(itemNumber, bytes, count, slot, xptId) || bytes == nullptr)
            return false;
        address = reinterpret_cast<uintptr_t>(bytes);
        size = static_cast<uint64_t>(count);
        return true;
    }
    bool ItemBuffer(int64_t itemNumber, uint32_t xptId, uintptr_t& address, uint64_t& size) override {
        std::lock_guard<std::mutex> lock(m_Plugin.m_CheckQueueMutex);
        void* pointer = nullptr;
        if (!m_Plugin.m_CheckQueue.GetItemPtr(itemNumber, pointer, xptId) || pointer == nullptr)
            return false;
        const auto* buffer = static_cast<const QDR::Util::ByteBuffer*>(pointer);
        address = reinterpret_cast<uintptr_t>(buffer->GetAddress());
        size = buffer->GetSize();
        return true;
    }
    void SetFeederSD(uint32_t value) override {
        std::lock_guard<std::mutex> lock(m_Plugin.m_DeviceInfoMutex);
        m_Plugin.m_DeviceFeatures.FeederSD = value;
    }
    void LogTolvanAPIError(const std::string& deviceId) override { m_Plugin.LogTolvanAPIError(deviceId); }

private:
    PluginMain& m_Plugin;
};

void PluginMain::ReceivePassThroughMessage(std::string deviceId, std::string xml) {
    const CoreCall inside(*this);
    QDR_CALL_LOGGER(call, mLog, deviceId, xml);
    PassThroughPlugin device(*this);
    const std::optional<std::string> answer = TolvanPlugin::AnswerPassThrough(device, deviceId, xml);
    if (!answer)
        return;
    if (PellixInterface* host = m_pPellixInterface)
        host->SendPassThroughMessage(deviceId, *answer);
}
