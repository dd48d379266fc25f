// The OEM log callback in a program that exports no "PellixOemLogStringCallback".

#include "PellixDLL/PellixOemLogger.h"

#include <gtest/gtest.h>

TEST(OemLoggerWithoutCallback, EveryLineIsRefusedEvenWithForwardingOn) {
    QDR::Pellix::PellixOemLogger logger;
    logger.m_Enabled = true;
    EXPECT_FALSE(logger.LogStr("line"));
    EXPECT_FALSE(logger.LogStr(""));
}
