#include "Utility/CImagesWindow.h"

CImagesWindow::CImagesWindow()
    : m_pImages{&m_FrontBitonal, &m_FrontGrayscale, &m_FrontColor, &m_RearBitonal, &m_RearGrayscale, &m_RearColor} {}

bool CImagesWindow::ClearImages() {
    bool result = true;
    for (RasterImage* image : m_pImages)
        result = image->Destroy();
    return result;
}
