// Image access and strict-profile conversion of bitonal images. Placeholder bodies: every request
// is refused until the image access is built here.

#include "PellixDriverBase.h"

PellixReturnValues PellixDriverBase::GetImageAddressEx(PellixSides, PellixImageColorTypes, long *address) {
    if (address)
        *address = 0;
    return PellixReturn_UnexpectedFailure;
}

PellixReturnValues PellixDriverBase::GetImageByteCountEx(PellixSides, PellixImageColorTypes, long *count) {
    if (count)
        *count = 0;
    return PellixReturn_UnexpectedFailure;
}

long PellixDriverBase::GetImageAddress(PellixSides side, PellixImageColorTypes colorType) {
    long address = 0;
    GetImageAddressEx(side, colorType, &address);
    return address;
}

long PellixDriverBase::GetImageByteCount(PellixSides side, PellixImageColorTypes colorType) {
    long count = 0;
    GetImageByteCountEx(side, colorType, &count);
    return count;
}

PellixReturnValues PellixDriverBase::GetImageBase64Ex(PellixSides, PellixImageColorTypes, std::string &text) {
    text.clear();
    return PellixReturn_UnexpectedFailure;
}

std::string PellixDriverBase::GetImageBase64(PellixSides side, PellixImageColorTypes colorType) {
    std::string text;
    GetImageBase64Ex(side, colorType, text);
    return text;
}

PellixReturnValues PellixDriverBase::SaveImageToFileEx(PellixSides, PellixImageColorTypes, const char *) {
    return PellixReturn_UnexpectedFailure;
}

bool PellixDriverBase::SaveImageToFile(PellixSides side, PellixImageColorTypes colorType, const char *path) {
    return SaveImageToFileEx(side, colorType, path) == PellixReturn_Success;
}

void PellixDriverBase::CheckForZuveVodeConversionNeeded(ItemInfo *, PellixSides, PellixImageColorTypes) {}

bool PellixDriverBase::DoZuveVodeBWConversion(ItemInfo *, PellixSides, PellixImageColorTypes) {
    return false;
}
