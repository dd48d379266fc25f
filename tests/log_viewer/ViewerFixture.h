#pragma once
// A private HOME whose Pellix.ini names a ring of the test's own, the remote settings file moved
// into that HOME, and helpers that write records into the rings the viewer reads.

#include "LogSources.h"
#include "ScriptedPrompts.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"

#include "LoggingTableViewController.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pellix::test {

// The table as the window shows it: remembers reloads and the selection.
class FakeTableView : public QDR::LogViewer::LoggingTableView {
public:
    void ReloadData() override { ++reloads; }
    long SelectedRow() const override { return selected; }
    void SelectOnlyRowAndScroll(size_t row) override {
        selected = long(row);
        scrolledTo.push_back(row);
    }

    int reloads = 0;
    long selected = -1;
    std::vector<size_t> scrolledTo;
};

class ViewerTest : public TempHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes one record into the core ring with the given record number.
    void WriteCore(uint32_t number, const std::string &text, uint16_t indent = 0, uint64_t thread = 0xabc123);
    // The core ring's name.
    const std::string &CoreRing() const { return m_Ring.str(); }
    std::string RemoteIni() const { return (home() / "remote" / "PellixRemoteLogging.ini").string(); }

    ScriptedPrompts prompts;
    FakeTableView view;

private:
    ScopedRingName m_Ring{"PxView"};
};

} // namespace pellix::test
