// The OEM log callback, with a program that exports "PellixOemLogStringCallback".

#include "PellixDLL/PellixOemLogger.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {
std::vector<std::string> g_Received;
bool g_Throw = false;
} // namespace

// Found by the logger in the running program: exported with default visibility (the program is
// linked with -rdynamic).
extern "C" __attribute__((visibility("default"))) void PellixOemLogStringCallback(const char* text) {
    g_Received.emplace_back(text);
    if (g_Throw)
        throw std::runtime_error("callback failed");
}

class OemLogger : public ::testing::Test {
protected:
    void SetUp() override {
        g_Received.clear();
        g_Throw = false;
    }
};

TEST_F(OemLogger, PassesNonEmptyTextsUnchangedOnlyWhileForwardingIsOn) {
    QDR::Pellix::PellixOemLogger logger;
    EXPECT_FALSE(logger.LogStr("before")) << "forwarding starts off";
    logger.m_Enabled = true;
    EXPECT_TRUE(logger.LogStr("a%b %s %d\n"));
    EXPECT_FALSE(logger.LogStr(""));
    EXPECT_FALSE(logger.LogStr(nullptr));
    logger.m_Enabled = false;
    EXPECT_FALSE(logger.LogStr("after"));
    EXPECT_EQ(g_Received, std::vector<std::string>{"a%b %s %d\n"});
}

TEST_F(OemLogger, AThrowingCallbackIsRecordedAndAnsweredFalse) {
    pellix::test::ScopedRingName ring("PxOem");
    QDR::Logging::CoreSharedLogger shared(ring.c_str(), 1000, 256);
    QDR::Logging::CoreLogger log(&shared);
    QDR::Pellix::PellixOemLogger logger(&log);
    logger.m_Enabled = true;
    g_Throw = true;
    EXPECT_FALSE(logger.LogStr("line"));
    g_Throw = false;
    EXPECT_TRUE(logger.LogStr("next"));
    EXPECT_TRUE(pellix::test::RingReader(ring.str())
                    .HasLine("ERROR: PellixOemLogStringCallback threw an exception: callback failed"));
    EXPECT_EQ(g_Received, (std::vector<std::string>{"line", "next"}));
}
