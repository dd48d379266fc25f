// The thirteen exports. None throws: every failure becomes false or null and a log line.

#include "Pixvo/Pixvo.h"

#include "PixvoApi.h"
#include "PixvoFilter.h"
#include "PixvoImage.h"
#include "PixvoParser.h"
#include "simd/SIMD.h"
#include "util/Logger.h"

#include <cstring>
#include <stdexcept>

#define PIXVO_EXPORT extern "C" __attribute__((visibility("default")))

PixvoT_Filter* pixvo::NewFilterWithSetInfo(PixvoT_CommonT* param) {
    if (param == nullptr)
        return nullptr;
    PixvoFilter* filter = PixvoFilter::newPixvoFilter(param->type);
    filter->setInfo(param);
    return filter;
}

PIXVO_EXPORT bool PixvoT_initialize(const char* name, const char* version, const Pixvo_LogFuncs* logFuncs) {
    if (version == nullptr || std::strncmp(version, "2.1", 3) != 0)
        return false;
    try {
        Logger::createLogger(name, logFuncs != nullptr ? logFuncs->error : nullptr,
                             logFuncs != nullptr ? logFuncs->warn : nullptr,
                             logFuncs != nullptr ? logFuncs->info : nullptr,
                             logFuncs != nullptr ? logFuncs->debug : nullptr);
        SIMD::initialize();
        return true;
    } catch (...) {
        return false;
    }
}

PIXVO_EXPORT void PixvoT_finalize() {
    Logger::releaseLogger();
    SIMD::finalize();
}

PIXVO_EXPORT Pixvo_Image* PixvoT_newImage(int width, int height, int sync, std::size_t, int xdpi, int ydpi,
                                          int metric) {
    try {
        return PixvoImageMem::newPixvoImageMem(nullptr, width, height, sync, xdpi, ydpi, metric);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
    } catch (...) {
        PIXVO_ERROR("unknown failure");
    }
    return nullptr;
}

PIXVO_EXPORT Pixvo_Image* PixvoT_newImageWithData(unsigned char* data, int width, int height, int sync,
                                                  std::size_t size, int xdpi, int ydpi, int metric) {
    try {
        if (metric == 100)
            return PixvoImageMemJpeg::newPixvoImageJpeg(data, static_cast<unsigned int>(size));
        if (data == nullptr)
            throw std::invalid_argument("img is NULL");
        return PixvoImageMem::newPixvoImageMem(data, width, height, sync, xdpi, ydpi, metric);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
    } catch (...) {
        PIXVO_ERROR("unknown failure");
    }
    return nullptr;
}

PIXVO_EXPORT Pixvo_Image* PixvoT_newImageFromFile(const char* path) {
    try {
        return PixvoImageFile::newPixvoImageFile(path);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
    } catch (...) {
        PIXVO_ERROR("unknown failure");
    }
    return nullptr;
}

PIXVO_EXPORT PixvoT_Filter* PixvoT_newFilter(int type) {
    try {
        return PixvoFilter::newPixvoFilter(type);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
    } catch (...) {
        PIXVO_ERROR("unknown failure");
    }
    return nullptr;
}

PIXVO_EXPORT PixvoT_Filter* PixvoT_newFilterWithSetInfo(PixvoT_CommonT* param) {
    try {
        return pixvo::NewFilterWithSetInfo(param);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
    } catch (...) {
        PIXVO_ERROR("unknown failure");
    }
    return nullptr;
}

PIXVO_EXPORT bool Pixvo_initialize(const char* name, const char* version, const Pixvo_LogFuncs* logFuncs) {
    return PixvoT_initialize(name, version, logFuncs);
}

PIXVO_EXPORT void Pixvo_finalize() { PixvoT_finalize(); }

namespace {

Pixvo_Image* ImageFromDocument(unsigned char* data, const char* imageJson, bool withData) {
    PixvoT_CommonT* record = nullptr;
    try {
        record = PixvoParam::newParamT(PixvoT_TypeImg);
        PixvoParam::setImgT(imageJson != nullptr ? imageJson : "", record);
    } catch (const std::exception& e) {
        PixvoParam::deleteParamT(record);
        PIXVO_ERROR("%s", e.what());
        return nullptr;
    } catch (...) {
        PixvoParam::deleteParamT(record);
        return nullptr;
    }
    const PixvoT_ImgT& img = record->img;
    Pixvo_Image* image =
        withData ? PixvoT_newImageWithData(data, img.width, img.height, img.sync, img.size, img.xdpi, img.ydpi, img.metric)
                 : PixvoT_newImage(img.width, img.height, img.sync, img.size, img.xdpi, img.ydpi, img.metric);
    PixvoParam::deleteParamT(record);
    if (image == nullptr)
        PIXVO_ERROR("Pixvo_Image is NULL");
    return image;
}

} // namespace

PIXVO_EXPORT Pixvo_Image* Pixvo_newImage(const char* imageJson) { return ImageFromDocument(nullptr, imageJson, false); }

PIXVO_EXPORT Pixvo_Image* Pixvo_newImageWithData(unsigned char* data, const char* imageJson) {
    return ImageFromDocument(data, imageJson, true);
}

PIXVO_EXPORT Pixvo_Image* Pixvo_newImageFromFile(const char* path) { return PixvoT_newImageFromFile(path); }

PIXVO_EXPORT bool Pixvo_execFilter(Pixvo_Image** image, const char* request, char* result, std::size_t resultSize) {
    PixvoParser* parser = nullptr;
    try {
        parser = PixvoParser::newPixvoParser(request != nullptr ? request : "");
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        return false;
    } catch (...) {
        return false;
    }
    bool outcome = false;
    bool pageFailed = false;
    PixvoT_Filter* chain = nullptr;
    try {
        if (parser->getProcType() != 1) {
            PIXVO_ERROR("Unknown proc type %d", parser->getProcType());
        } else {
            chain = parser->createFilters(parser->getOptions());
            if (chain != nullptr) {
                outcome = chain->page(image);
                if (!outcome) {
                    pageFailed = true;
                    PIXVO_ERROR("page() return false");
                }
                if (result != nullptr && resultSize != 0)
                    parser->getResults(chain, result, resultSize);
            }
        }
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        pageFailed = pageFailed || !outcome;
        outcome = false;
    } catch (...) {
        pageFailed = pageFailed || !outcome;
        outcome = false;
    }
    if (chain != nullptr) {
        // A failed page drops what its steps made, the file of a Filing step included.
        if (pageFailed) {
            chain->abort();
        } else if (auto* node = dynamic_cast<PixvoFilter*>(chain); node != nullptr && !node->finish()) {
            PIXVO_ERROR("the page's output is not complete");
            outcome = false;
        }
        chain->release();
    }
    parser->release();
    return outcome;
}
