// The shared library answers the names of its conversions that the plug-in binds.
#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(ConvertExportTest, SharedLibraryExportsTheConversions) {
    void* library = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name :
         {"funcConvImageToFile", "funcConvGrayImageEdgeDetectBW", "funcConvGrayImageEdgeDetectBWEx",
          "funcConvGrayImageArea", "funcThresholdImageEx", "funcThresholdImage", "funcRedInImage", "ConvertRGBToGray",
          "KELDGraySaturate", "KELDAPICheckDensity", "BRMCompressBWImageToMemory", "BRMCompressGrayImageToMemory",
          "funcConvImageToFile821", "funcConvImageToFile418", "iCheckPixelCount", "iARed",
          "funcAddMemHeaderToTIFF", "funcAddMemHeaderToBMP", "VW_CompressDIB", "VW_ConvertDIB", "DIBCrop",
          "FindDIBBits", "PaletteSize", "DIBNumColors", "VW_CreateSimple256ByteTiffHeader", "DIBCropQD650M",
          "CropImageBitonal", "CropImageGray", "CropImageColor", "BRM_CVT_TIFF_JPEG", "BRMScaleImage",
          "BRMTiffScale"})
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    // Internal helpers stay inside.
    EXPECT_EQ(dlsym(library, "KELDCompressImageGrayPending"), nullptr);
    for (const char* name : {"SkewCorrect", "AutoCrop", "CropFileMargin", "iDocHeightDifference"})
        EXPECT_EQ(dlsym(library, name), nullptr) << name;
    dlclose(library);
}

} // namespace
