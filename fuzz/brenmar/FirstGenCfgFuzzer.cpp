// A first-generation CFG file from the input, loaded by both models: every range rule must hold,
// and a saved file must load back to the same records.

#include "Lq200.h"
#include "Lq205.h"

#include "FuzzFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include <unistd.h>

namespace {

uint16_t Field(const uint8_t* record, unsigned offset) {
    uint16_t v;
    std::memcpy(&v, record + offset, 2);
    return v;
}

template <class Model> void Run(ScannerInterface& pipe, const std::string& path, const std::string& copy) {
    namespace fg = brm::first;
    Model t(&pipe);
    if (t.LoadFromCFGFile(const_cast<char*>(path.c_str())) != 1)
        std::abort();
    for (unsigned s = 0; s < 2; ++s) {
        const uint8_t* sensor = t.records.sensor[s].data();
        // The Lq205 never keeps a type of 0; the Lq200's sensors are fixed.
        const bool typeless = std::is_same_v<Model, Lq205> && (Field(sensor, fg::sn::kWord) & 7) == 0;
        if (typeless || Field(sensor, fg::sn::kTotal) > 2048 ||
            Field(sensor, fg::sn::kFirst) > Field(sensor, fg::sn::kTotal))
            std::abort();
        for (unsigned at : {fg::adc::kGreyGain, fg::adc::kRedGain, fg::adc::kGreenGain, fg::adc::kBlueGain})
            if (t.records.adc[s][at] > 63)
                std::abort();
    }
    if (t.SaveToCFGFile(const_cast<char*>(copy.c_str())) != 1)
        std::abort();
    Model back(&pipe);
    if (back.LoadFromCFGFile(const_cast<char*>(copy.c_str())) != 1 || back.records.sensor != t.records.sensor ||
        back.records.adc != t.records.adc || back.records.motorRamp != t.records.motorRamp)
        std::abort();
    std::remove(copy.c_str());
}

// Every saved key is a synced file rewrite: in memory-backed storage when the machine has it.
const std::string& CfgPath() {
    static const std::string path = [] {
        std::string pattern = "/dev/shm/brm-firstgen-cfg-fuzz-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            return FuzzFilePath("brm-firstgen-cfg-fuzz");
        close(fd);
        return pattern;
    }();
    static const bool removedAtExit = (std::atexit([] { unlink(path.c_str()); }), true);
    (void)removedAtExit;
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = CfgPath();
    const std::string copy = path + ".saved";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    static ScannerInterface pipe;
    Run<Lq205>(pipe, path, copy);
    Run<Lq200>(pipe, path, copy);
    return 0;
}
