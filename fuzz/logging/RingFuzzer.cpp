// A plain ring in arbitrary bytes: attached only after validation, then printed without crashing.

#include "FuzzedRing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> segment;
    QDR::Logging::MemoryLogger logger;
    if (AttachFuzzedRing(data, size, segment, logger))
        ReadFuzzedRing(logger);
    return 0;
}
