// The simulated MR-T4 as PELLIX_MRT4_SIM_SCENARIO sets it up at its first use.

#include "UsbTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(UsbTransportScenario, TheScenarioFileSetsTheDeviceTheTransportFinds) {
    MrlUsbLibrary& lib = MrlUsbLibrary::Get(true, "protocol 0\nproduct 0x0401\nfault status final-status any 1 1 2\n");
    IMrlUSBLinux2* usb = nullptr;
    ASSERT_EQ(lib.create2(&usb), 0);
    ASSERT_EQ(usb->init(nullptr), 0);
    EXPECT_NE(lib.LogText().find("protocol version 0"), std::string::npos);
    char tur[6] = {};
    EXPECT_EQ(usb->exec_none(tur, 6), 0);
    EXPECT_EQ(usb->exec_none(tur, 6), kMrlUsbFail) << "the scripted status 2 after one skip";
    EXPECT_EQ(usb->exec_none(tur, 6), 0);
    EXPECT_EQ(usb->Release(), 0);
}

} // namespace
