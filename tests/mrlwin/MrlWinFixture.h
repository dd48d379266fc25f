#pragma once
// Every test in its own HOME, with the layer's temporary folder inside it and the captured log
// lines emptied.

#include "LogCapture.h"
#include "TempHome.h"

#include <filesystem>
#include <string>

namespace mrlwin::test {

class MrlWinTest : public pellix::test::TempHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The temporary folder the layer answers, ending in '/'.
    std::string tempFolder() const { return (home() / "tmp").string() + "/"; }
    std::string file(const std::string& name) const { return (home() / name).string(); }
};

} // namespace mrlwin::test
