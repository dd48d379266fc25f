#pragma once
// The simulated LQ scanner below the transport: the library it is loaded from, the control API
// resolved from it, what the host sent as the log shows it, and a fixture that starts every test
// with an empty bus and a closed transport; for test programs given libBRMAPI.so's path, a fixture
// that loads it over the simulator.

#include "LQScannerSim.h"
#include "Lq220Transport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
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
    X(ContextEnds) \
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

// The time scale of the library and the simulator in these tests. A program whose items run the
// whole scan pipeline with its workers sets a gentler one, so that its transfers keep their
// time-outs on a loaded machine under the sanitizers.
#ifndef BRENMAR_TEST_TIME_SCALE
#define BRENMAR_TEST_TIME_SCALE "100"
#endif

// Loaded once, before the transport first asks for its backend.
inline SimApi& Sim() {
    static SimApi api = [] {
        setenv("PELLIX_BRENMAR_USB", "sim", 1);
        setenv("PELLIX_BRENMAR_TIME_SCALE", BRENMAR_TEST_TIME_SCALE, 1);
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

// Control OUT transfers of request 0x11 the host sent since the log was cleared, as
// {index, bytes}: index 3 command packets, index 2 descriptor vectors.
inline std::vector<std::pair<int, std::vector<uint8_t>>> Sent() {
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    for (const LQScannerSimRequest& r : Log())
        if (!r.bulk && (r.requestType & 0x80) == 0 && r.request == 0x11 && r.result >= 0)
            out.push_back({r.index, std::vector<uint8_t>(r.data, r.data + r.dataLength)});
    return out;
}
// The command packets sent, in order.
inline std::vector<std::vector<uint8_t>> Commands() {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& [index, bytes] : Sent())
        if (index == 3)
            out.push_back(bytes);
    return out;
}
// The ids of the descriptor vectors sent, in order.
inline std::vector<int> SentIds() {
    std::vector<int> ids;
    for (const auto& [index, bytes] : Sent())
        if (index == 2 && bytes.size() >= 2)
            ids.push_back(bytes[0] << 8 | bytes[1]);
    return ids;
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

#ifdef BRMAPI_LIBRARY
// libBRMAPI.so loaded with dlopen over the simulated scanner (loaded first, so that the library
// takes this one), each test in a working folder of its own under /tmp named by `prefix`; a failed
// test's folder is kept, and named, when `keepAfterFailure`. Each test loads a copy of its own: a
// library once called on the test's thread stays mapped until that thread ends (its thread-local
// objects), and with it what it fixed at its first line, such as its debug output kept open in
// the folder of that test.
class SimLibraryTest : public ::testing::Test {
protected:
    explicit SimLibraryTest(const char* prefix, bool keepAfterFailure = false)
        : prefix_(prefix), keep_(keepAfterFailure) {}
    void SetUp() override {
        ASSERT_NE(Sim().handle, nullptr) << dlerror();
        Sim().Reset();
        ASSERT_NO_FATAL_FAILURE(LoadCopy());
        std::string pattern = "/tmp/" + prefix_ + "-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }
    // After the test's own shut-down: the working folder left, the bus emptied, the copy closed.
    void TearDown() override {
        if (!old_.empty())
            std::filesystem::current_path(old_);
        if (keep_ && HasFailure())
            std::printf("logs kept in %s\n", folder_.c_str());
        else if (!folder_.empty())
            std::filesystem::remove_all(folder_);
        Sim().Reset();
        if (lib_ != nullptr)
            dlclose(lib_);
        lib_ = nullptr;
    }
    template <typename F> F Fn(const char* name) {
        void* symbol = dlsym(lib_, name);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F>(symbol);
    }
    // Closes every connection slot of the driver layer (none when the library did not load).
    void CloseConnections() {
        for (int i = 1; lib_ != nullptr && i <= 32; ++i)
            Fn<int (*)(int)>("LQ2CloseConnection")(i);
    }
    // A board of the simulator's default configuration, with its firmware running or not.
    uint32_t Attach(int board) {
        LQScannerSimConfig config;
        Sim().DefaultConfig(board, &config);
        return AttachConfig(config);
    }
    uint32_t Attach(int board, int firmware) {
        LQScannerSimConfig config;
        Sim().DefaultConfig(board, &config);
        config.firmware = firmware;
        return AttachConfig(config);
    }

    void* lib_ = nullptr;
    std::filesystem::path folder_, old_;

private:
    // The copy's file is removed once loaded; the simulator it takes is the one already loaded.
    void LoadCopy() {
        std::string pattern = "/tmp/" + prefix_ + "-lib-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        const std::filesystem::path copy = std::filesystem::path(pattern) / "libBRMAPI.so";
        std::error_code failed;
        std::filesystem::copy_file(BRMAPI_LIBRARY, copy, failed);
        if (!failed)
            lib_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        const char* why = lib_ == nullptr ? dlerror() : nullptr;
        std::filesystem::remove_all(pattern, failed);
        ASSERT_NE(lib_, nullptr) << (why != nullptr ? why : "libBRMAPI.so not copied");
    }
    static uint32_t AttachConfig(LQScannerSimConfig config) {
        uint32_t device = 0;
        EXPECT_EQ(Sim().Attach(&config, &device), 1);
        return device;
    }
    std::string prefix_;
    bool keep_;
};
#endif

} // namespace brmtest
