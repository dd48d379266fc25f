#pragma once
// One device object over the simulated Scryon X, without its threads: polling steps connect it, then
// each operation's requests are read back from the simulator's log.

#include "OsTestSupport.h"
#include "SorterDevice.h"
#include "StatusData.h"
#include "SxConfigurationData.h"
#include "TempHome.h"
#include "UsbDeviceMac.h"
#include "UsbTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sxtest {

class SxDeviceTest : public pellix::test::TempHomeTest {
protected:
    void SetUp() override {
        tolvan::usbtest::TheSim().Reset();
        std::filesystem::create_directories(home() / "Documents");
        m_OldFolder = std::filesystem::current_path();
        std::filesystem::current_path(home());
    }
    void TearDown() override {
        device.reset();
        if (m_Opened)
            SXEngine::UsbDeviceMac::closeDriver(1);
        tolvan::usbtest::TheSim().Reset();
        std::filesystem::current_path(m_OldFolder);
    }
    uint32_t Attach(int model, const char* serial, uint16_t packetSize = 512) {
        ScryonXSimConfig c;
        tolvan::usbtest::TheSim().DefaultConfig(&c);
        c.model = model;
        c.packetSize = packetSize;
        std::snprintf(c.serial, sizeof c.serial, "%s", serial);
        uint32_t id = 0;
        EXPECT_EQ(1, tolvan::usbtest::TheSim().Attach(&c, &id));
        m_Scanner = id;
        return id;
    }
    void WriteE2Prom(uint32_t address, const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(1, tolvan::usbtest::TheSim().WriteE2Prom(m_Scanner, address, bytes.data(), uint32_t(bytes.size())));
    }
    // Builds the device and runs polling steps until it is connected; the request log starts empty.
    void Connect(const char* serial, const std::string& settings = "") {
        config.write(settings);
        ASSERT_TRUE(SXEngine::UsbDeviceMac::openDriver(1));
        m_Opened = true;
        SKAPI_USB_DEVICE list[4];
        unsigned int count = 0;
        for (int tries = 0; tries < 400 && count == 0; ++tries) {
            SXEngine::UsbDeviceMac::getDevices(list, 4, &count, 1);
            if (count == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(1u, count);
        auto* copy = new SXEngine::SxConfigurationData();
        copy->loadConfiguration();
        copy->SetOEMLogCallback(&tolvan::test::LogCapture::Callback);
        device = std::make_unique<SXEngine::SorterDevice>(copy, &status, serial, 1, nullptr, nullptr);
        for (int step = 0; step < 50 && !device->isConnected(); ++step)
            device->pollingUSB();
        ASSERT_TRUE(device->isConnected());
        tolvan::usbtest::TheSim().ClearRequests(m_Scanner);
        log.clear();
    }
    // Control requests of one number, in order.
    std::vector<ScryonXSimRequest> Requests(uint8_t request) {
        uint32_t count = 0;
        tolvan::usbtest::TheSim().GetRequestCount(m_Scanner, &count);
        std::vector<ScryonXSimRequest> found;
        for (uint32_t i = 0; i < count; ++i) {
            ScryonXSimRequest r;
            tolvan::usbtest::TheSim().GetRequest(m_Scanner, i, &r);
            if (r.kind == SCRYONXSIM_REQ_CONTROL && r.setup[1] == request)
                found.push_back(r);
        }
        return found;
    }
    static std::vector<uint8_t> Data(const ScryonXSimRequest& r) {
        return std::vector<uint8_t>(r.data, r.data + r.dataLength);
    }
    void ClearRequests() { tolvan::usbtest::TheSim().ClearRequests(m_Scanner); }

    tolvan::test::LogCapture log;
    tolvan::test::ConfigFile config;
    SXEngine::StatusData status;
    std::unique_ptr<SXEngine::SorterDevice> device;
    uint32_t m_Scanner = 0;
    bool m_Opened = false;
    std::filesystem::path m_OldFolder;
};

} // namespace sxtest
