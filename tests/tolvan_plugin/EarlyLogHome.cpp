#include "EarlyLogHome.h"

#include "SharedMemoryCleanup.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace pellix::test {

namespace {

struct EarlyHome {
    EarlyHome() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pellix-tolvan-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        folder = pattern;
        ring = "TolvanT" + std::to_string(getpid());
        const std::filesystem::path ini = folder / "Quandor/Logging/Pellix/Pellix.ini";
        std::filesystem::create_directories(ini.parent_path());
        std::ofstream(ini) << "[Logging]\nName=" << ring << "\nNumberOfRecords=20000\nLengthOfRecord=512\n";
        setenv("HOME", folder.c_str(), 1);
    }
    ~EarlyHome() {
        if (folder.empty())
            return;
        RemoveRingSegments(ring);
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    std::filesystem::path folder;
    std::string ring;
};

EarlyHome early __attribute__((init_priority(101)));

} // namespace

const std::string& EarlyRingName() { return early.ring; }

} // namespace pellix::test
