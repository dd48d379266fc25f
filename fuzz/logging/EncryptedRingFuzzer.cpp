// An enciphered ring in arbitrary bytes: printing deciphers whatever the slots hold, frames every
// line and never reads past a record.

#include "FuzzedRing.h"
#include "Logging/EncryptedMemoryLogger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> segment;
    QDR::Logging::EncryptedMemoryLogger logger;
    if (AttachFuzzedRing(data, size, segment, logger))
        ReadFuzzedRing(logger);
    return 0;
}
