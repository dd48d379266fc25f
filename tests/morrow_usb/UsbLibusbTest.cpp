// The transport over libusb-1.0 on a machine with no Morrow scanner.

#include "UsbTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(UsbTransportLibusb, NoScannerIsFoundAndTheEnumeratorListsNone) {
    MrlUsbLibrary& lib = MrlUsbLibrary::Get(false);
    IMrlUSBLinux2* usb = nullptr;
    ASSERT_EQ(lib.create2(&usb), 0);
    EXPECT_EQ(usb->init(nullptr), 1);
    const std::string log = lib.LogText();
    // Without a bus libusb gives no list; with one, no device has the maker's id.
    EXPECT_TRUE(log.find("no morrow scanner is found.") != std::string::npos ||
                log.find("devs from libusb_get_device_list is NULL.") != std::string::npos ||
                log.find("libusb_init() error") != std::string::npos)
        << log;
    EXPECT_EQ(usb->init(const_cast<char*>("MR-T4")), 1);
    char tur[6] = {};
    EXPECT_EQ(usb->exec_none(tur, 6), kMrlUsbFail);
    EXPECT_EQ(usb->Release(), 0);
    IMrlEnumScanner* scanners = nullptr;
    ASSERT_EQ(lib.createEnum(&scanners), 0);
    EXPECT_EQ(scanners->HasNext(), 0);
    scanners->Release();
}

} // namespace
