#pragma once
// The simulated LQ scanner below the transport: the library it is loaded from, the control API
// resolved from it, and a fixture that starts every test with an empty bus and a closed transport.

#include "LQScannerSim.h"
#include "Lq220Transport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <vector>

namespace brmtest {

// The control API, one entry per exported function.
#define LQ_SIM_FUNCTIONS(X) \
    X(DefaultConfig) \
    X(Attach) \
    X(Detach) \
    X(Return) \
    X(Reset) \
    X(GetState) \
    X(OpenHandles) \
    X(ReadEeprom) \
    X(WriteEeprom) \
    X(QueueBulk) \
    X(GetPrintData) \
    X(GetFpga) \
    X(AddFault) \
    X(ClearFaults) \
    X(LogCount) \
    X(LogEntry) \
    X(ClearLog) \
    X(LoadScenario) \
    X(SetCondition) \
    X(DefaultDocument) \
    X(AddDocument) \
    X(HopperCount)

struct SimApi {
    void* handle = nullptr;
#define LQ_SIM_FN(name) decltype(&::LQScannerSim_##name) name = nullptr;
    LQ_SIM_FUNCTIONS(LQ_SIM_FN)
#undef LQ_SIM_FN
};

// Loaded once, before the transport first asks for its backend.
inline SimApi& Sim() {
    static SimApi api = [] {
        setenv("PELLIX_BRENMAR_USB", "sim", 1);
        setenv("PELLIX_BRENMAR_TIME_SCALE", "100", 1);
        SimApi a;
        a.handle = dlopen(LQSCANNERSIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (a.handle == nullptr)
            return a;
#define LQ_SIM_FN(name) a.name = reinterpret_cast<decltype(a.name)>(dlsym(a.handle, "LQScannerSim_" #name));
        LQ_SIM_FUNCTIONS(LQ_SIM_FN)
#undef LQ_SIM_FN
        return a;
    }();
    return api;
}

inline std::vector<LQScannerSimRequest> Log() {
    std::vector<LQScannerSimRequest> entries(Sim().LogCount());
    for (uint32_t i = 0; i < entries.size(); ++i)
        Sim().LogEntry(i, &entries[i]);
    return entries;
}

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Sim().handle, nullptr) << dlerror();
        ComLQ220CloseFile(0);
        ComLQ220Init();
        Sim().Reset();
        iFirst = 1;
        iFirstImage = 1;
    }
    void TearDown() override {
        ComLQ220CloseFile(0);
        Sim().Reset();
    }

    uint32_t Attach(int board, uint16_t productId = 0, int firmware = 1, uint8_t pid = 0) {
        LQScannerSimConfig config;
        Sim().DefaultConfig(board, &config);
        config.productId = productId;
        config.firmware = firmware;
        if (pid != 0)
            config.pid = pid;
        uint32_t device = 0;
        EXPECT_EQ(Sim().Attach(&config, &device), 1);
        return device;
    }
};

} // namespace brmtest
