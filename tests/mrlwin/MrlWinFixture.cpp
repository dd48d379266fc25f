#include "MrlWinFixture.h"

#include <cstdlib>

namespace mrlwin::test {

void MrlWinTest::SetUp() {
    std::filesystem::create_directories(home() / "tmp");
    setenv("PELLIX_MORROW_DEBUG_DIR", (home() / "tmp").c_str(), 1);
    ClearCapturedLines();
}

void MrlWinTest::TearDown() {
    unsetenv("PELLIX_MORROW_DEBUG_DIR");
}

} // namespace mrlwin::test
