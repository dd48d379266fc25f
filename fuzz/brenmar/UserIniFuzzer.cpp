// Reads arbitrary file content as the user ini file, with the plain special-document keys, into
// the parameters of an identified scanner; checks the range rules and the list's bounds.

#include "IniFiles.h"
#include "KeldState.h"
#include "ParamStore.h"
#include "Special.h"
#include "TestState.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        char name[] = "/tmp/brm-user-ini-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        return std::string(name);
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    brm::test::ResetLibraryState();
    brm::test::SetScannerState({200, 240, 240, 0});
    unsigned char adapter = 0, target = 0;
    const int result = brm::funcLQ400GetIniFile(path.c_str(), "./", &adapter, &target);
    if (result != 1 && result != 2)
        std::abort();
    const int delay = brm::KELDGetParam(133);
    const int quality = brm::KELDGetParam(110);
    if (delay < 30 || delay > 50 || quality < 5 || quality > 95 || brm::KELDGetParam(92) != 4)
        std::abort();
    for (const SpecialDocumentEntry& e : brm::special::SpecialDocuments()) {
        if (e.routing[15] != '\0' || e.account[15] != '\0' || e.threshold < 1 || e.threshold > 3)
            std::abort();
    }
    if (brm::special::SpecialDocuments().size() > size_t(brm::special::kMaxEntries))
        std::abort();
    return 0;
}
