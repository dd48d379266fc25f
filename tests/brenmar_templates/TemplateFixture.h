#pragma once
// A template of the 24x or 1xx family over its pipe wrapper opened on the simulated scanner, in a
// working folder of its own (the mechanical file's cache is written there).

#include "SimFixture.h"

#include "BRMLq100.h"
#include "Clock.h"
#include "IniMem.h"
#include "Re240.h"
#include "ScannerLQ23xDeviceTemplate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace brmtest {

// The model's mechanical records and profiles read from the scanner's file and sent back to it.
template <class Model> void LoadMechanics(Model& t) {
    ASSERT_EQ(t.mechFile->ReadFile(nullptr), 1);
    ASSERT_EQ(t.GetMechConfig(nullptr, 1), 1);
}

// Applies an ini section's text to a template through SetConfigFromIniMem.
template <class Model> int Apply(Model& t, const std::string& body) {
    const std::string text = "[Scanner]\n" + body;
    brm::CIniMem ini;
    EXPECT_EQ(ini.LoadMem(text.c_str(), "Scanner", nullptr), 1);
    return t.SetConfigFromIniMem(ini);
}

// A document of the simulator's defaults with the code line (and alternate line) given.
inline LQScannerSimDocument MicrDocument(int font, const char* line, const char* alternate = "") {
    LQScannerSimDocument doc;
    Sim().DefaultDocument(&doc);
    doc.font = font;
    std::snprintf(doc.codeline, sizeof doc.codeline, "%s", line);
    std::snprintf(doc.alternate, sizeof doc.alternate, "%s", alternate);
    return doc;
}

// Asks `done()` every 10 ms (on the library's time scale) until it answers true or `seconds` of
// real time have passed; whether it answered true.
template <class Done> bool Within(Done done, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        brm::SleepMs(10);
    }
    return true;
}

// Arms one document and asks for its code line until the samples are there (bounded).
template <class Model> const char* ReadCodeline(Model& t) {
    EXPECT_EQ(t.EnableScan(1), 1);
    const char* line = nullptr;
    Within([&] { return (line = t.GetCodelinePtr()) != nullptr; });
    return line;
}

class TemplateTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        char pattern[] = "/tmp/brm-tpl-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        re240_.reset();
        vu30_.reset();
        pipe24x_.Close();
        pipe1xx_.Close();
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(folder_);
        SimTest::TearDown();
    }

    uint32_t AttachBoard(int board, const char* serial = nullptr, uint8_t did = 0) {
        LQScannerSimConfig config;
        Sim().DefaultConfig(board, &config);
        if (serial != nullptr)
            std::snprintf(config.serial, sizeof config.serial, "%s", serial);
        if (did != 0)
            config.did = did;
        uint32_t device = 0;
        EXPECT_EQ(Sim().Attach(&config, &device), 1);
        return device;
    }
    Re240& OpenRe240() { return OpenRe240As<Re240>(); }
    // A model of the 24x family derived from the Re240, for tests that watch its slots.
    template <class Model> Model& OpenRe240As() {
        EXPECT_EQ(pipe24x_.Open(), 1);
        auto model = std::make_unique<Model>(&pipe24x_);
        Model& t = *model;
        re240_ = std::move(model);
        return t;
    }
    BRMLq100& OpenVu30() {
        EXPECT_EQ(pipe1xx_.Open(), 1);
        vu30_ = std::make_unique<BRMLq100>(&pipe1xx_);
        return *vu30_;
    }

    // Long data the board received on wIndex 6 or 7.
    static std::vector<uint8_t> LongData(uint32_t board, int index) {
        using Fn = decltype(&::LQScannerSim_GetLongData);
        auto get = reinterpret_cast<Fn>(dlsym(Sim().handle, "LQScannerSim_GetLongData"));
        std::vector<uint8_t> bytes(70000);
        uint32_t length = 0;
        EXPECT_NE(get, nullptr);
        if (get == nullptr || get(board, index, bytes.data(), uint32_t(bytes.size()), &length) != 1)
            return {};
        bytes.resize(std::min<size_t>(length, bytes.size()));
        return bytes;
    }

    ScannerLQ24xInterface pipe24x_;
    ScannerBRMLq1xxInterface pipe1xx_;
    std::unique_ptr<Re240> re240_;
    std::unique_ptr<BRMLq100> vu30_;
    std::filesystem::path folder_, old_;
};

// A 23x model over its pipe wrapper opened on the simulator's 23x board, with its mechanical
// records and profiles loaded from the scanner's file.
class Template23xTest : public TemplateTest {
protected:
    void TearDown() override {
        lq23x_.reset();
        pipe23x_.Close();
        TemplateTest::TearDown();
    }
    template <class Model> Model& Open23x() {
        EXPECT_EQ(pipe23x_.Open(), 1);
        auto model = std::make_unique<Model>(&pipe23x_);
        Model& t = *model;
        lq23x_ = std::move(model);
        EXPECT_EQ(t.mechFile->ReadFile(nullptr), 1);
        EXPECT_EQ(t.GetMechConfig(nullptr, 1), 1);
        return t;
    }
    ScannerLQ23xInterface pipe23x_;
    std::unique_ptr<ScannerLQ23xDeviceTemplate> lq23x_;
};

} // namespace brmtest
