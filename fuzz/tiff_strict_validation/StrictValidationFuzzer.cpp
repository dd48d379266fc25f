// Strict-profile validation of any bytes the reader accepts, with every message read back.

#include "ZuvuvAVIZ/ZuvuvAvizValidator.h"

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT_MAX)
        return 0;
    TIFF_FileReader reader;
    ZuvuvAvizValidator validator;
    if (!reader.Read(data, static_cast<int>(size)) || !validator.Use(&reader))
        return 0;
    const bool compatible = validator.IsTTCompatible();
    validator.HasVariants();
    for (int i = 0; i <= validator.CannotConvertMsgCount() + 1; ++i)
        validator.GetCannotConvertMsg(i);
    for (int i = 0; i <= validator.CanConvertMsgCount() + 1; ++i)
        validator.GetCanConvertMsg(i);
    for (int i = 0; i <= validator.VariantMsgCount() + 1; ++i)
        validator.GetVariantMsg(i);
    // The tests run once per Use: asking again must not change the answer.
    if (validator.IsTTCompatible() != compatible)
        __builtin_trap();
    return 0;
}
