// A stand-in simulator: hands out a backend table of version 3, or none.
#include <cstdint>

namespace {

struct Table {
    std::uint32_t version;
    int mark;
};

const Table kTable{3, 1234};

} // namespace

extern "C" __attribute__((visibility("default"))) const void* Fake_Backend() { return &kTable; }
extern "C" __attribute__((visibility("default"))) const void* Fake_NoTable() { return nullptr; }
