#include "PixvoImage.h"

#include "PixvoFilter.h"
#include "PixvoParser.h"
#include "file/FileIO.h"
#include "util/Jpeg.h"
#include "util/Logger.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace {

constexpr int kPacked[16] = {0x10010101, 0x10020101, 0x10060108, 0x10040108, 0x10400308, 0x18400408,
                             0x14400408, 0x10800308, 0x18800408, 0x14800408, 0x20400308, 0x28400408,
                             0x24400408, 0x20800308, 0x28800408, 0x24800408};

} // namespace

int PixvoImage::cvtToImgMetric(int code) {
    if (code < 0 || code > 15) {
        PIXVO_ERROR("Unknown metric %d", code);
        throw std::invalid_argument("Unknown metric");
    }
    return kPacked[code];
}

int PixvoImage::cvtToPixvoMetric(int packed) {
    for (int code = 0; code < 16; ++code)
        if (kPacked[code] == packed)
            return code;
    PIXVO_ERROR("Unknown metric %x", static_cast<unsigned>(packed));
    throw std::invalid_argument("Unknown metric");
}

int PixvoImage::getMetric() const {
    try {
        return cvtToPixvoMetric(getInfo().metric);
    } catch (const std::exception&) {
        return -1;
    }
}

bool PixvoImage::save(Pixvo_Image* image, const char* path) {
    if (image == nullptr || image->isEmpty()) {
        PIXVO_INFO("img is empty");
        return false;
    }
    Pixvo_Image* copy = image->clone();
    if (copy == nullptr) {
        PIXVO_ERROR("clone() return NULL");
        return false;
    }
    PixvoT_CommonT record{};
    record.filing.type = PixvoT_TypeFiling;
    const std::size_t length = path != nullptr ? std::strlen(path) : 0;
    bool result = false;
    if (length >= sizeof record.filing.path) {
        PIXVO_ERROR("path is too long");
    } else {
        if (length != 0)
            std::memcpy(record.filing.path, path, length);
        PixvoT_Filter* filter = PixvoT_newFilterWithSetInfo(&record);
        if (filter == nullptr) {
            PIXVO_ERROR("PixvoT_newFilterWithSetInfo() return NULL");
        } else {
            result = filter->page(&copy);
            if (!result) {
                PIXVO_ERROR("filter->init() return false");
                filter->abort();
            } else if (auto* node = dynamic_cast<PixvoFilter*>(filter); node != nullptr && !node->finish()) {
                PIXVO_ERROR("the page's output is not complete");
                result = false;
            }
            filter->release();
        }
    }
    if (copy != nullptr)
        copy->release();
    return result;
}

PixvoImageMem* PixvoImageMem::newPixvoImageMem(unsigned char* data, int width, int height, int sync, int xdpi,
                                               int ydpi, int metric) {
    try {
        const int packed = cvtToImgMetric(metric);
        Img::tagIMAGEINFO info{width, height, sync, xdpi, ydpi, packed, 0};
        const std::uint64_t size = Img::calcSize(sync, height, packed);
        // A size beyond 32 bits is refused by the description test.
        info.size = size > UINT32_MAX ? UINT32_MAX : std::uint32_t(size);
        PixvoImageMem* image = new (std::nothrow) PixvoImageMem;
        if (image == nullptr) {
            PIXVO_ERROR("no memory");
            throw std::bad_alloc();
        }
        try {
            if (data != nullptr)
                image->m_img.setImg(info, data);
            else
                image->m_img.createImg(info);
        } catch (...) {
            delete image;
            throw;
        }
        return image;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

PixvoImageMem* PixvoImageMem::newPixvoImageMem(const Img& img) {
    PixvoImageMem* image = new (std::nothrow) PixvoImageMem;
    if (image == nullptr) {
        PIXVO_ERROR("no memory");
        throw std::bad_alloc();
    }
    image->m_img = img;
    return image;
}

PixvoImageMem* PixvoImageMem::newPixvoImageMem() { return newPixvoImageMem(Img()); }

Pixvo_Image* PixvoImageMem::clone() {
    try {
        PixvoImageMem* copy = newPixvoImageMem();
        if (!m_img.isEmpty()) {
            Img::tagIMAGEINFO info = m_img.getInfo();
            info.size = std::uint32_t(Img::calcSize(info.sync, info.height, info.metric));
            try {
                copy->m_img.createImg(info);
                copy->m_img.copyImg(m_img);
            } catch (...) {
                copy->release();
                throw;
            }
        }
        return copy;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        return nullptr;
    }
}

Img PixvoImageMem::getStrip(int firstLine, int lineCount) {
    Img strip = m_img;
    const Img::tagRECT whole = m_img.rect();
    if (!strip.setROI({whole.x, whole.y + firstLine, whole.width, lineCount}))
        throw std::invalid_argument("unsupported format");
    return strip;
}

PixvoImageMem* PixvoImageMemJpeg::newPixvoImageJpeg(unsigned char* data, unsigned int size) {
    try {
        Jpeg jpeg(my_output_message);
        Img::tagIMAGEINFO info{};
        jpeg.readStartWithStream(data, size, info);
        Img img;
        img.createImg(info);
        jpeg.readLines(info, img.data());
        jpeg.readEnd();
        return PixvoImageMem::newPixvoImageMem(img);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

PixvoImageFile* PixvoImageFile::newPixvoImageFile(const char* path) {
    PixvoImageFile* image = new (std::nothrow) PixvoImageFile;
    if (image == nullptr) {
        PIXVO_ERROR("no memory");
        throw std::bad_alloc();
    }
    try {
        image->m_io = FileIO::newFileIO(path, FileIO::FILETYPE_AUTO, 'r');
        image->m_io->loadPageInfo(Json());
    } catch (const std::exception& e) {
        image->release();
        PIXVO_ERROR("%s", e.what());
        throw;
    }
    return image;
}

PixvoImageFile::~PixvoImageFile() {
    if (m_io != nullptr)
        m_io->release();
}

Pixvo_Image* PixvoImageFile::clone() {
    try {
        return newPixvoImageFile(m_io != nullptr ? m_io->path().c_str() : nullptr);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        return nullptr;
    }
}

Img::tagIMAGEINFO PixvoImageFile::getInfo() const {
    return m_io != nullptr ? m_io->pageInfo() : Img::tagIMAGEINFO{};
}

const void* PixvoImageFile::getData() const { return m_io != nullptr ? m_io->path().c_str() : nullptr; }

Img PixvoImageFile::getStrip(int, int lineCount) {
    try {
        if (m_io == nullptr)
            throw std::logic_error("no file is open");
        return m_io->loadStrip(lineCount);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void PixvoImageFile::endStrip() {
    if (m_io == nullptr || m_io->mode() != 'w')
        return;
    try {
        m_io->savePageFooter();
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}
