#pragma once
// A test that loads a bundle in a private HOME whose logging ini names a ring of the test's own,
// and reads that ring back.

#include "RingReader.h"
#include "TempHome.h"
#include "TestHost.h"

#include <map>
#include <memory>
#include <string>

namespace pellix::test {

class BundleTest : public TempHomeTest {
protected:
    // Writes the logging ini and loads the bundle (its loggers open the ring when it loads).
    // `loggingKeys` (lines of the section) go before the test's own, and so take their place.
    void LoadBundle(const std::string& path, const std::string& loggingKeys = "");
    void TearDown() override;

    // True when a record's text (after the indentation) is exactly `text`.
    bool HasRecord(const std::string& text) const;
    size_t CountRecords(const std::string& text) const;
    // How often each record text stands in the ring, from one reading of it.
    std::map<std::string, size_t> RecordCounts() const;
    // Every record text containing `part`, for failure messages.
    std::string RecordsWith(const std::string& part) const;
    std::string Dump() const;

    std::string m_RingName;
    std::unique_ptr<PluginBundle> m_Bundle;
};

} // namespace pellix::test
