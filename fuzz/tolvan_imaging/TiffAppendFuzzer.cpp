// Appending TIFF pages to arbitrary buffers: every offset of the walk must stay in the buffer, and a
// refused append must leave the buffer as it was.

#include "FuzzInput.h"
#include "TiffWrap.h"

#include <cstring>

using namespace tolvan::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const bool jpeg = (data[0] & 1) != 0;
    const unsigned int pageBytes = data[1] % 64;
    data += 2;
    size -= 2;
    unsigned int capacity = static_cast<unsigned int>(size);
    auto* buffer = static_cast<unsigned char*>(cmnMalloc(int(size)));
    if (buffer == nullptr)
        return 0;
    std::memcpy(buffer, data, size);
    unsigned char* const given = buffer;
    std::vector<uint8_t> page(pageBytes, 0x5A);
    const int result = (jpeg ? AddJPEGTiff : AddG4Tiff)(&buffer, &capacity, 8, 8, page.data(), pageBytes, 200);
    if (result == -2) {
        Check(buffer == given && capacity == size && std::memcmp(buffer, data, size) == 0,
              "a refused append changed the document");
    } else {
        Check(result > 0 && buffer != nullptr && unsigned(result) <= capacity, "the document outgrew its buffer");
        // A second page follows the first (unless the page overwrote an earlier directory of an odd chain).
        const int again = AddG4Tiff(&buffer, &capacity, 8, 8, page.data(), pageBytes, 200);
        Check(again == -2 || again == result + 258 + int(pageBytes), "a second page did not follow the first");
    }
    cmnFree(buffer);
    return 0;
}
