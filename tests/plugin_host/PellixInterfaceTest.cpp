// The defaults of the host callback interface, which every implementation starts from.

#include "Src/PellixInterface.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

PellixSides Side(int32_t value) { return static_cast<PellixSides>(value); }

} // namespace

TEST(PellixInterfaceDefaults, AnswerTheirFixedValuesAndLeaveOutParametersAlone) {
    PellixInterface base;
    std::string name = "unchanged";
    void* reference = reinterpret_cast<void*>(0x77);
    int32_t id = -5;
    struct Case {
        const char* operation;
        std::function<long long()> call;
        long long expected;
    };
    const Case cases[] = {
        {"GetPellixDeviceState", [&] { return (long long)base.GetPellixDeviceState("D"); }, DeviceState_Unknown},
        {"ReadyToChangeOptions", [&] { return (long long)base.ReadyToChangeOptions("D"); }, 1},
        {"OptionsEnabled", [&] { return (long long)base.OptionsEnabled("D"); }, 1},
        {"UseBatchEndorseMode", [&] { return (long long)base.UseBatchEndorseMode("D", Side(0)); }, 1},
        {"UseCurrentItemEndorseMode", [&] { return (long long)base.UseCurrentItemEndorseMode("D", Side(1)); }, 1},
        {"UseNextItemEndorseMode", [&] { return (long long)base.UseNextItemEndorseMode("D", Side(0), true); }, 1},
        {"UsePluginDefinedEndorsementMode",
         [&] { return (long long)base.UsePluginDefinedEndorsementMode("D", Side(0), "<E/>"); }, 1},
        {"RequestItemEndorsement", [&] { return (long long)base.RequestItemEndorsement("D", Side(0), "<E/>"); }, 1},
        {"GetPellixAppID", [&] { return (long long)base.GetPellixAppID("D", 3, id); }, 1},
        {"SendOEMLoggingMessage", [&] { return (long long)base.SendOEMLoggingMessage("100%s"); }, 1},
        {"OemCleaningModeFinished", [&] { return (long long)base.OemCleaningModeFinished("D", false); }, 1},
        {"GetDriverOptionsFileName", [&] { return (long long)base.GetDriverOptionsFileName(name); }, 0},
        {"GetGenericOptionsFileName", [&] { return (long long)base.GetGenericOptionsFileName(name); }, 0},
        {"GetTransportInfoFileName", [&] { return (long long)base.GetTransportInfoFileName(name); }, 0},
        {"SetItemReference", [&] { return (long long)base.SetItemReference("D", reference, 3); }, 0},
        {"GetItemReference", [&] { return (long long)base.GetItemReference("D", reference, 3); }, 0},
    };
    for (const Case& row : cases)
        EXPECT_EQ(row.call(), row.expected) << row.operation;
    EXPECT_EQ(name, "unchanged");
    EXPECT_EQ(reference, reinterpret_cast<void*>(0x77));
    EXPECT_EQ(id, -5);
}
