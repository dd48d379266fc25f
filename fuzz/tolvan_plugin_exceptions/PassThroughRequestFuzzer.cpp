// Feeds arbitrary request documents to the Tolvan plug-in's pass-through methods: once through the
// plug-in object's ReceivePassThroughMessage, and once with a device whose family, sorter state and
// item data come from the input's first byte. Without a front library every device call fails,
// which each method must answer without reading what the call did not fill.

#include "PassThroughCommands.h"
#include "PluginMain.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class Device : public TolvanPlugin::PassThroughDevice {
public:
    explicit Device(uint8_t flags) : m_Flags(flags) {}
    TolvanAPI* Api() override { return nullptr; }
    uint32_t XptIdOf(const std::string&) override { return m_Flags & 1 ? 1 : 0xFFFFFFFFu; }
    int32_t TypeOf(uint32_t) override { return (m_Flags >> 1) & 7; }
    bool IsQmark(const std::string&) override { return TypeOf(0) == 2; }
    bool IsWQmark(const std::string&) override { return TypeOf(0) == 3; }
    bool IsBrevant(const std::string&) override { return TypeOf(0) == 4; }
    bool IsHalvo(const std::string&) override { return TypeOf(0) == 6; }
    bool SorterState(uint32_t& state) override {
        state = m_Flags & 16 ? 5 : 8;
        return (m_Flags & 32) != 0;
    }
    bool TestForTrackFree(const std::string&) override { return (m_Flags & 64) != 0; }
    bool Snippet(int64_t, int64_t slot, uint32_t, uintptr_t& address, uint64_t& size) override {
        if (slot < 0 || slot > 9 || !(m_Flags & 128))
            return false;
        address = reinterpret_cast<uintptr_t>(&m_Bytes[slot]);
        size = 1;
        return true;
    }
    bool ItemBuffer(int64_t, uint32_t, uintptr_t& address, uint64_t& size) override {
        address = reinterpret_cast<uintptr_t>(m_Bytes);
        size = sizeof m_Bytes;
        return (m_Flags & 128) != 0;
    }
    void SetFeederSD(uint32_t) override {}
    void LogTolvanAPIError(const std::string&) override {}

private:
    uint8_t m_Flags;
    uint8_t m_Bytes[10] = {};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PluginMain* plugin = new PluginMain(PluginMain::ApiVersionBuild);
    if (size == 0)
        return 0;
    const std::string request(reinterpret_cast<const char*>(data) + 1, size - 1);
    plugin->ReceivePassThroughMessage("SX00000001", request);
    Device device(data[0]);
    TolvanPlugin::AnswerPassThrough(device, "SX00000001", request);
    TolvanPlugin::LeadingNumber(request);
    return 0;
}
