#pragma once
// A client's MCU store for the progressive JPEG coders: each record a cleared allocation of its own,
// so that records are not one after another; counts the records handed out.

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace pellix::test {

struct JpegClientStore {
    static inline thread_local int64_t gets = 0;
    static void* Alloc(int64_t count, uint16_t bytes) {
        auto* records = new std::vector<uint8_t*>(static_cast<size_t>(count));
        for (uint8_t*& p : *records)
            p = static_cast<uint8_t*>(std::calloc(1, bytes));
        return records;
    }
    static uint8_t* Get(int64_t, uint16_t, void* handle, uint16_t index) {
        auto* records = static_cast<std::vector<uint8_t*>*>(handle);
        ++gets;
        return index < records->size() ? (*records)[index] : nullptr;
    }
    static int Free(int64_t, uint16_t, void* handle) {
        auto* records = static_cast<std::vector<uint8_t*>*>(handle);
        for (uint8_t* p : *records)
            std::free(p);
        delete records;
        return 1;
    }
};

} // namespace pellix::test
