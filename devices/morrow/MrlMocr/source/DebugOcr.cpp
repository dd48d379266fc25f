#include "DebugOcr.h"

#include "Failure.h"
#include "MocrImage.h"
#include "MrlMocrDecoder.h"

#include <memory>
#include <new>

namespace DebugOCR {

namespace {
constexpr tagRGBQUAD kRed = 0xFF0000;
constexpr tagRGBQUAD kBlue = 0x0000FF;
} // namespace

void DebugOcr(const tagMOCR_INFORMATION* lpInfo, const CMocrString& text) {
    if (lpInfo == nullptr)
        MOCR_RAISE(mocr::kInvalid, "DebugOcr lpInfo == NULL");
    tagMOCRIMAGEINFO info{};
    info.dwSize = sizeof info;
    info.lpImage = lpInfo->Ocr.lpImage;
    info.lWidth = lpInfo->Ocr.lWidth;
    info.lHeight = lpInfo->Ocr.lHeight;
    info.lSync = lpInfo->Ocr.lSync;
    info.lResolution = lpInfo->Ocr.lResolution;
    info.lBps = lpInfo->Ocr.lBps;
    info.lSpp = lpInfo->Ocr.lSpp;
    CMocrImage image;
    std::unique_ptr<CMocrImage> color;
    // A picture too large to hold in colour has no colour copy.
    try {
        image.Create(&info);
        color.reset(image.GetColoredImage());
    } catch (const std::bad_alloc&) {
        color.reset();
    }
    if (!color)
        MOCR_RAISE(mocr::kInvalid, "DebugOcr lpColorImage==NULL");
    color->VerticalReverse();
    for (long i = 0; i < text.GetLength(); ++i) {
        const tagMOCR_RECT r = text.GetChar(i).rect;
        for (long y = r.top; y < r.bottom; ++y) {
            color->SetPixel(r.left, y, kRed);
            color->SetPixel(r.right, y, kBlue);
        }
        for (long x = r.left; x < r.right; ++x) {
            color->SetPixel(x, r.top, kRed);
            color->SetPixel(x, r.bottom, kBlue);
        }
    }
    color->SaveToBitmapFile(WriteResultLog::TempPath("DebugOcr_Result.bmp").c_str());
}

} // namespace DebugOCR
