#include "ViewerFixture.h"

#include <cstdlib>

namespace pellix::test {

void ViewerTest::SetUp() {
    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[Logging]\nName=" + CoreRing() + "\nNumberOfRecords=1000\nLengthOfRecord=256\n");
    setenv(QDR::Logging::PellixRemote::RemoteLoggingIniVariable, RemoteIni().c_str(), 1);
}

void ViewerTest::TearDown() {
    unsetenv(QDR::Logging::PellixRemote::RemoteLoggingIniVariable);
}

void ViewerTest::WriteCore(uint32_t number, const std::string &text, uint16_t indent, uint64_t thread) {
    QDR::LogViewer::CoreLog log;
    OpenSharedMemLoggingForPellix(log);
    ASSERT_TRUE(log.m_MemoryLogger.IsAttached());
    ASSERT_TRUE(log.m_MemoryLogger.LogStr(1706707507123456, number, thread, indent, text.c_str()));
}

} // namespace pellix::test
