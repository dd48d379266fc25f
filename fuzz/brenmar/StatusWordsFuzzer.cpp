// A status record from the input decoded into the 24x or 1xx template, with the document numbers
// and per-document flags from the input, turned into the two status words.

#include "BRMLq100.h"
#include "Re240.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScannerLQ24xInterface pipe24x;
    static ScannerBRMLq1xxInterface pipe1xx;
    static auto re240 = std::make_unique<Re240>(&pipe24x);
    static auto vu30 = std::make_unique<BRMLq100>(&pipe1xx);
    if (size < 5)
        return 0;
    const uint8_t flags = data[3];
    uint8_t vec[4 + 64] = {0x00, 0x02};
    const size_t payload = std::min<size_t>(size - 5, 64);
    vec[3] = uint8_t(payload);
    std::memcpy(vec + 4, data + 5, payload);
    unsigned status = 0, errors = 0;
    if (data[0] & 1) {
        Re240& t = *re240;
        t.enabledDocument = data[1];
        t.currentDocument = data[2];
        t.eventsEnabled = flags & 1;
        t.settings.specialMode = (flags >> 1) & 3;
        t.settings.frontEnable = (flags >> 3) & 1;
        t.settings.rearEnable = (flags >> 4) & 1;
        t.micrReady = (flags >> 5) & 1;
        t.frontImageReady = t.rearImageReady = t.imagesComplete = (flags >> 6) & 1;
        uint8_t waiting[brm::host::Rs232Ring::kSize];
        unsigned taken = sizeof waiting;
        t.rs232.Take(waiting, &taken);
        if (((flags >> 7) & 1) != 0)
            t.rs232.Append(waiting, 1);
        if (t.VectToStruct(vec) != 1)
            std::abort();
        t.ComposeStatusWords(status, errors);
        if ((brm::tpl::Get16(t.records.status, 0) & 0x0004) == 0 && errors != 0)
            std::abort();
    } else {
        BRMLq100& t = *vu30;
        t.eventsEnabled = flags & 1;
        t.settings.scanMode = (flags >> 1) & 3;
        t.settings.frontEnable = (flags >> 3) & 1;
        t.settings.rearEnable = (flags >> 4) & 1;
        t.micrReady = (flags >> 5) & 1;
        t.frontImageReady = t.rearImageReady = t.imagesComplete = (flags >> 6) & 1;
        if (t.VectToStruct(vec) != 1)
            std::abort();
        t.ComposeStatusWords(status, errors);
        if ((status & 1) == 0)
            std::abort();
    }
    if ((status & 0x80000000u) == 0 || (errors != 0) != ((status & 0x08u) != 0))
        std::abort();
    return 0;
}
