#pragma once
// The fixture of tests/driver with a driver (and application) class of the test's own in place of
// the fixture's, set up the same way and logging into the fixture's ring.

#include "DriverTestSupport.h"

#include "IniFile/IniFile.h"

#include <memory>
#include <string>

namespace pellix::test {

template <class Driver, class Application = RecordingApplication> class OwnDriverTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        m_Ring = std::make_unique<QDR::Logging::CoreSharedLogger>(RingName().c_str(), 1000, 256);
        m_Log.m_SharedLogger = m_Ring.get();
        driver.reset();
        app = std::make_unique<Application>();
        auto own = std::make_unique<Driver>();
        m_Own = own.get();
        driver = std::move(own);
        ASSERT_NO_FATAL_FAILURE(InitializeDriver(m_Log));
        ClearLog();
    }
    void TearDown() override {
        DriverTest::TearDown();
        m_Log.m_SharedLogger = nullptr;
        m_Ring.reset();
    }

    Driver& Own() { return *m_Own; }
    Application& App() { return static_cast<Application&>(*app); }

    // The name of the fixture's ring, from the logging ini it wrote.
    std::string RingName() {
        QDR::IniFile::IniFile ini((home() / "Quandor/Logging/Pellix/Pellix.ini").string());
        return ini.GetString("Logging", "Name", "");
    }

private:
    std::unique_ptr<QDR::Logging::CoreSharedLogger> m_Ring;
    QDR::Logging::CoreLogger m_Log;
    Driver* m_Own = nullptr;
};

} // namespace pellix::test
