#pragma once
// The one entry point to the strict bitonal profile: reads a TIFF, validates it and, when the
// findings allow, rebuilds it.

#include "ZuvuvAVIZ/TIFF_FileReader.h"
#include "ZuvuvAVIZ/ZuvuvAvizImageMaker.h"
#include "ZuvuvAVIZ/ZuvuvAvizValidator.h"

#include <string>
#include <vector>

class ZuvuvAvizManager {
public:
    ZuvuvAvizManager() = default;
    ZuvuvAvizManager(const ZuvuvAvizManager&) = delete;
    ZuvuvAvizManager& operator=(const ZuvuvAvizManager&) = delete;

    // True only when a rebuilt image was made; it belongs to the manager and stays valid until the
    // next Convert or the manager's destruction. An image that already complies gives false with
    // compatible set; anything else gives false with the reasons as messages. Out of memory: false,
    // without messages.
    bool Convert(const void* image, int size, const void*& newImage, int& newSize, bool& compatible);

    int GetErrorMsgCount() const { return static_cast<int>(m_ErrorMsgs.size()); }
    std::string GetErrorMsg(int index) const;

private:
    bool ConvertImage(const void* image, int size, const void*& newImage, int& newSize, bool& compatible);

    TIFF_FileReader m_Reader;
    ZuvuvAvizValidator m_Validator;
    ZuvuvAvizImageMaker m_ImageMaker;
    std::vector<std::string> m_ErrorMsgs;
};
