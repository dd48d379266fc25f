// Any text as a request: read and its filters built, never run (no file is written).

#include "PixvoParser.h"
#include "simd/SIMD.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (SIMD::initialize(), true);
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        PixvoParser* parser = PixvoParser::newPixvoParser(text);
        try {
            PixvoT_Filter* chain = parser->createFilters(parser->getOptions());
            if (chain != nullptr) {
                char result[64];
                parser->getResults(chain, result, sizeof result);
                chain->release();
            }
        } catch (const std::exception&) {
        }
        parser->release();
    } catch (const std::exception&) {
    }
    return 0;
}
