// The 240-byte document record with a small picture and waveform taken from the input, through
// Decode and the chain's reads on the real libMrlMocr.so beside the real MrlMicr, Glyvon and MrlIp.
// The record's pointers are the fuzzer's own buffers, sized to what the record says.
#include "FuzzInput.h"
#include "MrlMocr/MrlMocr.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace {
CMrlMocr* Decoder() {
    static CMrlMocr* decoder = [] {
        void* library = dlopen(MORROW_DRIVERS "/libMrlMocr.so", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return static_cast<CMrlMocr*>(nullptr);
        auto create = reinterpret_cast<CMrlMocr* (*)(unsigned)>(dlsym(library, "CreateMrlMocrInstanceEx"));
        return create != nullptr ? create(1) : nullptr;
    }();
    return decoder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMrlMocr* decoder = Decoder();
    if (decoder == nullptr || size < sizeof(tagMOCR_INFORMATION))
        return 0;
    FuzzInput in{data, size, 0};
    tagMOCR_INFORMATION info;
    in.Take(reinterpret_cast<uint8_t*>(&info), sizeof info);
    // A small picture: the record's sizes held to what a code-line window may be, the line length
    // at least what its format needs.
    MOCR_OCRDATA& ocr = info.Ocr;
    ocr.lWidth = ocr.lWidth < 0 ? ocr.lWidth : ocr.lWidth % 640;
    ocr.lHeight = ocr.lHeight < 0 ? ocr.lHeight : ocr.lHeight % 256;
    const long bits = ocr.lBps == 1 ? 1 : ocr.lSpp == 3 ? 24 : 8;
    const long minimal = (std::max(ocr.lWidth, 0L) * bits + 7) / 8;
    if (ocr.lSync >= 0)
        ocr.lSync = minimal + ocr.lSync % 8;
    const size_t pictureSize = static_cast<size_t>(std::max(ocr.lSync, 0L)) * static_cast<size_t>(std::max(ocr.lHeight, 0L));
    std::vector<uint8_t> picture(std::max<size_t>(pictureSize, 1), 0xFF);
    in.Take(picture.data(), pictureSize);
    if (ocr.lpImage != nullptr)
        ocr.lpImage = picture.data();
    // A waveform of the length the record gives, held to 64 KiB; the rest of the input is its start.
    MOCR_MICRDATA& micr = info.Micr;
    micr.lDataLength = micr.lDataLength <= 0 ? micr.lDataLength : micr.lDataLength % 65536;
    std::vector<uint8_t> wave(static_cast<size_t>(std::max(micr.lDataLength, 0L)) + 1, 128);
    in.Take(wave.data(), wave.size() - 1);
    if (micr.lpData != nullptr)
        micr.lpData = wave.data();
    micr.lMicroMeterPerSample = micr.lMicroMeterPerSample % 4096;
    micr.lChannel = micr.lChannel % 8;
    decoder->Decode(&info);
    long length = 0;
    if (decoder->GetString(nullptr, length, 0) == 0 && length > 0) {
        std::vector<unsigned char> text(static_cast<size_t>(length));
        decoder->GetString(text.data(), length, 0);
        decoder->GetString(text.data(), length, 0, 1);
        decoder->GetString(text.data(), length, 1, 1);
    }
    long bytes = 0;
    if (decoder->GetConfidential(nullptr, bytes, 0) == 0 && bytes > 0) {
        std::vector<unsigned> conf(static_cast<size_t>(bytes) / 4);
        decoder->GetConfidential(conf.data(), bytes, 0);
        decoder->GetConfidential(conf.data(), bytes, 1);
    }
    return 0;
}
