// The libusb side of the transport: no LQ scanner on the bus, so every family answers -1.

#include "Lq220Transport.h"
#include "OwnProcess.h"
#include "UsbBackend.h"

#include <gtest/gtest.h>
#include <libusb.h>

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

// Once the library has ended its USB context (at its unload, after closing its connections), a
// late open finds no scanner instead of listing devices through the context that has gone.
TEST(LibusbTransport, NothingOpensThroughTheContextOnceItHasEnded) {
    unsetenv("PELLIX_BRENMAR_USB");
    setenv("PELLIX_BRENMAR_TIME_SCALE", "100", 1);
    pellix::test::InAProcessOfItsOwn([] {
        ComLQ220Init();
        EXPECT_EQ(ComLQ220CreateFile(1, 240), -1); // the context is made at the first open
        brm::EndUsbBackend();
        EXPECT_EQ(brm::CurrentUsbBackend()->init(), LIBUSB_ERROR_OTHER);
        EXPECT_EQ(ComLQ220CreateFile(1, 240), -1);
        EXPECT_EQ(ComLQ220CreateFile(1, 30), -1);
    });
}
