#include "ZuvuvAVIZ/ZuvuvAvizManager.h"

#include <new>

bool ZuvuvAvizManager::Convert(const void* image, int size, const void*& newImage, int& newSize, bool& compatible) {
    m_ErrorMsgs.clear();
    compatible = false;
    newImage = nullptr;
    newSize = 0;
    try {
        return ConvertImage(image, size, newImage, newSize, compatible);
    } catch (const std::bad_alloc&) {
        m_ErrorMsgs.clear();
        compatible = false;
        newImage = nullptr;
        newSize = 0;
        return false;
    }
}

bool ZuvuvAvizManager::ConvertImage(const void* image, int size, const void*& newImage, int& newSize,
                                    bool& compatible) {
    if (!m_Reader.Read(image, size)) {
        for (int i = 1; i <= m_Reader.GetErrorCount(); ++i)
            m_ErrorMsgs.push_back(m_Reader.GetErrorString(i));
        return false;
    }
    m_Validator.Use(&m_Reader);
    if (m_Validator.IsTTCompatible()) {
        compatible = true;
        return false;
    }
    if (m_Validator.CannotConvertMsgCount() == 0) {
        m_ImageMaker.Use(&m_Reader);
        if (m_ImageMaker.ConvertToZuvuvAviz(image, size, newImage, newSize, true))
            return true;
        for (int i = 1; i <= m_ImageMaker.GetErrorMsgCount(); ++i)
            m_ErrorMsgs.push_back(m_ImageMaker.GetErrorMsg(i));
        return false;
    }
    for (int i = 1; i <= m_Validator.CannotConvertMsgCount(); ++i)
        m_ErrorMsgs.push_back(m_Validator.GetCannotConvertMsg(i));
    return false;
}

std::string ZuvuvAvizManager::GetErrorMsg(int index) const {
    if (index < 1 || index > GetErrorMsgCount())
        return "GetErrorMsg(" + std::to_string(index) + ") - Bad msg index";
    return m_ErrorMsgs[static_cast<size_t>(index - 1)];
}
