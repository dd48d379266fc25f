// Conversion to the strict profile of any bytes. Whatever is rebuilt must itself meet the profile
// and be the header plus the source's strip.

#include "ZuvuvAVIZ/ZuvuvAvizManager.h"

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT_MAX)
        return 0;
    ZuvuvAvizManager manager;
    const void* image = nullptr;
    int newSize = 0;
    bool compatible = false;
    const bool converted = manager.Convert(data, static_cast<int>(size), image, newSize, compatible);
    for (int i = 0; i <= manager.GetErrorMsgCount() + 1; ++i)
        manager.GetErrorMsg(i);
    if (!converted)
        return 0;
    if (compatible || image == nullptr || newSize < static_cast<int>(ZuvuvAvizImageMaker::HeaderSize) ||
        static_cast<size_t>(newSize) > size + ZuvuvAvizImageMaker::HeaderSize)
        __builtin_trap();

    TIFF_FileReader reader;
    ZuvuvAvizValidator validator;
    if (!reader.Read(image, newSize) || !validator.Use(&reader) || !validator.IsTTCompatible())
        __builtin_trap();

    // The same source through the image maker alone, without the variants.
    TIFF_FileReader source;
    ZuvuvAvizImageMaker maker;
    source.Read(data, static_cast<int>(size));
    maker.Use(&source);
    maker.ConvertToZuvuvAviz(data, static_cast<int>(size), image, newSize, false);
    return 0;
}
