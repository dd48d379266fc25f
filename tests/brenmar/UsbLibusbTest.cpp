// The libusb side of the transport: no LQ scanner on the bus, so every family answers -1.

#include "Lq220Transport.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(LibusbTransport, ListsNoScannerAndAnswersMinusOne) {
    unsetenv("PELLIX_BRENMAR_USB");
    setenv("PELLIX_BRENMAR_TIME_SCALE", "100", 1);
    ComLQ220Init();
    for (int family : {240, 7200, 30, 230, 220})
        EXPECT_EQ(ComLQ220CreateFile(1, family), -1) << family;
    EXPECT_EQ(ComLQ220CloseFile(0), 1);
    uint8_t byte = 0;
    EXPECT_EQ(ComLQ220DeviceIoControl(0, 14, nullptr, 0, &byte, 1, nullptr, nullptr, -1, 2048), 0);
}
