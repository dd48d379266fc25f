// The TIFF structure reader on any bytes: every part it finds is asked for its names and values.

#include "ZuvuvAVIZ/TIFF_FileReader.h"

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT_MAX)
        return 0;
    TIFF_FileReader reader;
    reader.Read(data, static_cast<int>(size));
    for (int i = 0; i <= reader.GetErrorCount() + 1; ++i)
        reader.GetErrorString(i);
    if (TIFF_ImageFileHeader* header = reader.GetFileHeader()) {
        header->GetByteOrderType();
        header->IsValid();
        for (int i = 0; i <= header->GetErrorCount(); ++i)
            header->GetErrorString(i);
    }
    for (int d = 1; d <= reader.GetIFDCount(); ++d) {
        TIFF_ImageFileDirectory* ifd = reader.GetIFD(d);
        ifd->GetErrorString(1);
        ifd->GetTag(TIFF_ImageWidth);
        ifd->GetTag(TIFF_XResolution);
        for (int t = 1; t <= ifd->GetTagCount(); ++t) {
            TIFF_Tag* tag = ifd->GetTag(t);
            tag->GetName();
            tag->GetDataTypeName();
            tag->GetValueAsString();
        }
    }
    return 0;
}
