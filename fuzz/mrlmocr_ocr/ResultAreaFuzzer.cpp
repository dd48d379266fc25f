// Result areas of an outside recogniser through the OCR decoders' reader: the input, repeated, fills
// the whole 500000-byte area; an input of odd length is also the number of bytes the recogniser
// says it wrote, one of even length leaves that unsaid. Whatever is read lies within both.
#include "MrlShared/MrlException.h"
#include "OcrDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> buffer(COcrDecoder::OCR_AREA_SIZE);
    if (size == 0)
        return 0;
    for (size_t at = 0; at < buffer.size(); at += size)
        std::memcpy(buffer.data() + at, data, size < buffer.size() - at ? size : buffer.size() - at);
    const size_t taken = size % 2 ? (size < buffer.size() ? size : buffer.size()) : 0;
    OCR_AreaInfo area{buffer.data(), taken, buffer.size()};
    CMocrString read;
    try {
        COcrDecoder::GetDecodeResult_OcrDecoder(area, read);
    } catch (CMrlException* failure) {
        if (failure->GetError() != 253)
            std::abort();
        delete failure;
        return 0;
    }
    // Every character kept costs at least a 24-byte record after the header.
    if (read.GetLength() > 0 && uint64_t(read.GetLength()) * 24 + 24 > (taken ? taken : buffer.size()))
        std::abort();
    for (long i = 0; i < read.GetLength(); ++i)
        if (read.GetChar(i).byFirst == 0 || read.GetChar(i).dwSize != 48)
            std::abort();
    return 0;
}
