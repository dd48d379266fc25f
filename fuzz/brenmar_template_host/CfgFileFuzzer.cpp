// Feeds arbitrary text to the device CFG reader of a family (picked by the first byte) as a file,
// and checks that the records it gives come back unchanged from a file written from them. Every
// key written is a rewrite of the file: give TMPDIR a memory file system for speed.

#include "MechCfgFile.h"

#include "Check.h"
#include "FuzzFile.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

using namespace brm::host;

namespace {

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    Check(f != nullptr, "scratch file opens");
    if (size != 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

template <class Records>
void RoundTrip(const std::string& in, const std::string& out, bool (*comparable)(const Records&)) {
    Records first;
    Check(LoadFromCFGFile(first, in.c_str()) == 1, "an existing file loads");
    std::remove(out.c_str());
    Check(SaveToCFGFile(first, out.c_str()) == 1, "records save");
    Records second;
    Check(LoadFromCFGFile(second, out.c_str()) == 1, "a saved file loads");
    if (comparable(first))
        Check(std::memcmp(&first, &second, sizeof first) == 0, "saved records load back unchanged");
}

bool Always24x(const MechRecords24x&) { return true; }
bool Always23x(const MechRecords23x&) { return true; }
// Speed codes come back exactly with the default divisor only.
bool Divisor1xx(const MechRecords1xx& r) { return Get16(r.motor.data(), 2) == 1400; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string& in = FuzzFilePath("brm-cfg-in");
    const std::string& out = FuzzFilePath("brm-cfg-out");
    WriteFile(in, data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        RoundTrip<MechRecords24x>(in, out, Always24x);
        break;
    case 1:
        RoundTrip<MechRecords1xx>(in, out, Divisor1xx);
        break;
    default:
        RoundTrip<MechRecords23x>(in, out, Always23x);
        break;
    }
    return 0;
}
