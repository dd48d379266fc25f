#include "PixvoParser.h"

#include "PixvoApi.h"
#include "PixvoImage.h"
#include "lib/VontaLang.h"
#include "util/Logger.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

std::int32_t ToInt32(std::int64_t value) {
    if (value < INT32_MIN || value > INT32_MAX)
        throw std::invalid_argument("value is out of range");
    return std::int32_t(value);
}

std::int32_t GetInt(Json& json, const char* key, std::int32_t fallback) {
    return json.isExist(key) ? ToInt32(json.getInt64(key)) : fallback;
}

// A text for a fixed buffer of the record: refused, never cut, when it does not fit or when a
// zero character inside would end it early.
void CopyText(char* dst, std::size_t capacity, const std::string& text, const char* tooLong,
              const char* invalid) {
    if (text.size() >= capacity)
        throw std::invalid_argument(tooLong);
    if (text.find('\0') != std::string::npos)
        throw std::invalid_argument(invalid);
    std::memcpy(dst, text.data(), text.size());
    dst[text.size()] = '\0';
}

void Reset(PixvoT_CommonT* record, std::int32_t type) {
    std::memset(record, 0, sizeof *record);
    record->type = type;
}

std::size_t RecordSize(int type) {
    switch (type) {
    case PixvoT_TypeImg:
        return sizeof(PixvoT_ImgT);
    case PixvoT_TypeSplice:
        return sizeof(PixvoT_SpliceT);
    case PixvoT_TypeFiling:
        return sizeof(PixvoT_FilingT);
    case PixvoT_TypeCvtColor:
        return sizeof(PixvoT_CvtColorT);
    case PixvoT_TypeResize:
        return sizeof(PixvoT_ResizeT);
    case PixvoT_TypeRotate:
        return sizeof(PixvoT_RotateT);
    case PixvoT_TypeCutOut:
        return sizeof(PixvoT_CutOutT);
    case PixvoT_TypeOcr:
        return sizeof(PixvoT_OcrT);
    default:
        return 0;
    }
}

const char* FileFormatName(int format) {
    switch (format) {
    case 1:
        return "bmp";
    case 2:
        return "jpg";
    case 3:
        return "pdf";
    case 4:
        return "png";
    case 5:
        return "tif";
    case 6:
        return "raw";
    default:
        return "auto";
    }
}

} // namespace

// --- the request ---

PixvoParser* PixvoParser::newPixvoParser(const std::string& text) {
    try {
        Json json(text);
        std::int64_t version = 0;
        if (json.isExist("version"))
            version = json.getInt64("version");
        if (version != 1) {
            PIXVO_ERROR("Unknown version : %d", int(version));
            throw std::invalid_argument("Unknown version");
        }
        return PixvoParserV1::newPixvoParserV1(json);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

int PixvoParser::stringToStructType(const std::string& key) {
    static const struct {
        const char* key;
        int type;
    } kKeys[] = {{"Img", 0},    {"Splice", 1}, {"Filing", 2}, {"CvtColor", 3},
                 {"Resize", 4}, {"Rotate", 5}, {"CutOut", 6}, {"Ocr", 10}};
    for (const auto& entry : kKeys)
        if (key == entry.key)
            return entry.type;
    PIXVO_ERROR("Invalid key %s", key.c_str());
    throw std::invalid_argument("invalid key");
}

void PixvoParser::stringToParamT(const std::string& text, PixvoT_CommonT* record) {
    try {
        if (record == nullptr)
            throw std::invalid_argument("dst is NULL");
        switch (record->type) {
        case PixvoT_TypeImg:
            PixvoParam::setImgT(text, record);
            break;
        case PixvoT_TypeSplice:
            PixvoParam::setSpliceT(text, record);
            break;
        case PixvoT_TypeFiling:
            PixvoParam::setFilingT(text, record);
            break;
        case PixvoT_TypeCvtColor:
            PixvoParam::setCvtColorT(text, record);
            break;
        case PixvoT_TypeResize:
            PixvoParam::setResizeT(text, record);
            break;
        case PixvoT_TypeRotate:
            PixvoParam::setRotateT(text, record);
            break;
        case PixvoT_TypeCutOut:
            PixvoParam::setCutOutT(text, record);
            break;
        case PixvoT_TypeOcr:
            PixvoParam::setOcrT(text, record);
            break;
        default:
            PIXVO_ERROR("Invalid type %d", record->type);
            throw std::invalid_argument("Invalid type");
        }
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

std::size_t PixvoParser::paramTToString(const PixvoT_CommonT* record, char* buffer, std::size_t size) {
    try {
        if (record == nullptr || buffer == nullptr)
            throw std::invalid_argument("dst is NULL");
        std::memset(buffer, 0, size);
        Json json;
        switch (record->type) {
        case PixvoT_TypeFiling: {
            const PixvoT_FilingT& filing = record->filing;
            json.putString("path", std::string(filing.path, strnlen(filing.path, sizeof filing.path)));
            json.putString("fileformat", FileFormatName(filing.fileformat));
            json.putString("option", std::string(filing.option, strnlen(filing.option, sizeof filing.option)));
            break;
        }
        case PixvoT_TypeOcr: {
            const PixvoT_OcrT& ocr = record->ocr;
            const std::size_t length = ocr.result != nullptr ? strnlen(ocr.result, ocr.capacity) : 0;
            json.putString("result", std::string(ocr.result != nullptr ? ocr.result : "", length));
            break;
        }
        case PixvoT_TypeImg:
        case PixvoT_TypeSplice:
        case PixvoT_TypeCvtColor:
        case PixvoT_TypeResize:
        case PixvoT_TypeRotate:
        case PixvoT_TypeCutOut:
            throw std::logic_error("Not implemented");
        default:
            PIXVO_ERROR("Invalid type %d", record->type);
            throw std::invalid_argument("Invalid type");
        }
        const std::string text = json.getSerialization(false);
        const std::size_t copied = text.size() < size ? text.size() : size;
        std::memcpy(buffer, text.data(), copied);
        return text.size() < size ? text.size() : size;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

// --- version 1 ---

PixvoParserV1* PixvoParserV1::newPixvoParserV1(Json& json) {
    PixvoParserV1* parser = new (std::nothrow) PixvoParserV1;
    if (parser == nullptr) {
        PIXVO_ERROR("no memory");
        throw std::bad_alloc();
    }
    try {
        parser->setParam(json);
    } catch (...) {
        delete parser;
        throw;
    }
    return parser;
}

void PixvoParserV1::setParam(Json& json) {
    try {
        if (!json.isExist("page")) {
            PIXVO_ERROR("No command");
            throw std::invalid_argument("No command");
        }
        Json page = json.getJson("page");
        if (page.isExist("filters")) {
            m_filters = page.getJson("filters");
            m_procType = 1;
        }
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

PixvoT_Filter* PixvoParserV1::createFilters(const Json& filters) {
    PixvoT_Filter* root = nullptr;
    try {
        PixvoT_Filter* previous = nullptr;
        for (std::size_t i = 0; i < filters.size(); ++i) {
            const std::string& key = filters.getKey(i);
            PixvoT_Filter* filter = createFilter(key, filters.getMemberText(key));
            if (previous == nullptr) {
                root = filter;
            } else if (!previous->attachAsChild(filter)) {
                filter->release();
                throw std::runtime_error("attachAsChild() return false");
            }
            previous = filter;
        }
        return root;
    } catch (const std::exception& e) {
        if (root != nullptr)
            root->release();
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

PixvoT_Filter* PixvoParserV1::createFilter(const std::string& key, const std::string& text) {
    PixvoT_CommonT* record = nullptr;
    try {
        const int type = stringToStructType(key);
        record = PixvoParam::newParamT(type);
        stringToParamT(text, record);
        PixvoT_Filter* filter = pixvo::NewFilterWithSetInfo(record);
        PixvoParam::deleteParamT(record);
        return filter;
    } catch (const std::exception& e) {
        PixvoParam::deleteParamT(record);
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

bool PixvoParserV1::getResults(PixvoT_Filter* filter, char* buffer, std::size_t size) {
    if (size <= 7) {
        PIXVO_WARN("buffer size is too small");
        return false;
    }
    try {
        const std::size_t room = size - 8;
        std::unique_ptr<char[]> text(new (std::nothrow) char[room == 0 ? 1 : room]());
        if (text == nullptr) {
            PIXVO_ERROR("no memory");
            throw std::bad_alloc();
        }
        PixvoT_CommonT record{};
        record.ocr.type = PixvoT_TypeOcr;
        record.ocr.result = text.get();
        record.ocr.capacity = room;
        if (filter == nullptr || !filter->getInfo(&record))
            return false;
        std::memcpy(buffer, "{\"Ocr\":", 7);
        const std::size_t written = paramTToString(&record, buffer + 7, room);
        if (written < room) {
            buffer[7 + written] = '}';
            buffer[7 + written + 1] = '\0';
            return true;
        }
        buffer[size - 1] = '\0';
        return false;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

// --- records ---

PixvoT_CommonT* PixvoParam::newParamT(int type) {
    try {
        switch (type) {
        case PixvoT_TypeImg:
        case PixvoT_TypeFiling:
        case PixvoT_TypeCvtColor:
        case PixvoT_TypeResize:
        case PixvoT_TypeRotate:
        case PixvoT_TypeCutOut:
        case PixvoT_TypeOcr:
            break;
        default:
            PIXVO_ERROR("Invalid type %d", type);
            throw std::invalid_argument("Invalid type");
        }
        PixvoT_CommonT* record = new (std::nothrow) PixvoT_CommonT;
        if (record == nullptr) {
            PIXVO_ERROR("no memory");
            throw std::bad_alloc();
        }
        Reset(record, type);
        return record;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void PixvoParam::deleteParamT(PixvoT_CommonT* record) {
    if (record == nullptr)
        return;
    if (RecordSize(record->type) == 0) {
        PIXVO_WARN("Invalid param");
        return;
    }
    delete record;
}

void PixvoParam::setImgT(PixvoT_ImgT* record, const Pixvo_Image* image) {
    try {
        if (record == nullptr) {
            PIXVO_ERROR("dst is NULL");
            throw std::invalid_argument("dst is NULL");
        }
        if (image == nullptr) {
            PIXVO_ERROR("src is NULL");
            throw std::invalid_argument("src is NULL");
        }
        record->type = PixvoT_TypeImg;
        record->width = image->getWidth();
        record->height = image->getHeight();
        record->sync = image->getSync();
        record->size = 0;
        record->xdpi = image->getXDpi();
        record->ydpi = image->getYDpi();
        record->metric = image->getMetric();
        // The description carries the bytes per sample row. An image in memory reports its line
        // pitch, a file image its page's sync: the pipeline's own images give the row from their
        // description, any other a planar pitch divided by its samples.
        if (const auto* own = dynamic_cast<const PixvoImage*>(image); own != nullptr)
            record->sync = own->getInfo().sync;
        else if (record->metric >= 10 && record->metric <= 15 && image->getSpp() > 0)
            record->sync /= image->getSpp();
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void PixvoParam::setImgT(const std::string& text, PixvoT_CommonT* record) {
    try {
        Reset(record, PixvoT_TypeImg);
        record->img.metric = 4;
        Json json(text);
        PixvoT_ImgT& img = record->img;
        img.width = GetInt(json, "width", 0);
        img.height = GetInt(json, "height", 0);
        img.sync = GetInt(json, "sync", 0);
        if (json.isExist("size")) {
            const std::int64_t size = json.getInt64("size");
            if (size < 0)
                throw std::invalid_argument("value is out of range");
            img.size = std::size_t(size);
        }
        img.xdpi = GetInt(json, "xdpi", 0);
        img.ydpi = GetInt(json, "ydpi", 0);
        img.metric = GetInt(json, "metric", 4);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void PixvoParam::setSpliceT(const std::string&, PixvoT_CommonT* record) { Reset(record, PixvoT_TypeSplice); }

void PixvoParam::setFilingT(const std::string& text, PixvoT_CommonT* record) {
    try {
        Reset(record, PixvoT_TypeFiling);
        Json json(text);
        PixvoT_FilingT& filing = record->filing;
        if (json.isExist("path"))
            CopyText(filing.path, sizeof filing.path, json.getString("path"), "path is too long",
                     "path is invalid");
        if (json.isExist("fileformat")) {
            const std::string& format = json.getString("fileformat");
            static const char* const kNames[] = {"bmp", "jpg", "pdf", "png", "tif", "raw"};
            filing.fileformat = 0;
            for (int i = 0; i < 6; ++i)
                if (format == kNames[i])
                    filing.fileformat = i + 1;
        }
        if (json.isExist("option")) {
            const std::string option = json.getJson("option").getSerialization(false);
            CopyText(filing.option, sizeof filing.option, option, "option is too long", "option is invalid");
        }
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void PixvoParam::setCvtColorT(const std::string& text, PixvoT_CommonT* record) {
    try {
        Reset(record, PixvoT_TypeCvtColor);
        Json json(text);
        PixvoT_CvtColorT& cvt = record->cvtColor;
        cvt.metric = GetInt(json, "metric", 0);
        float* coefficients[16] = {&cvt.m00, &cvt.m01, &cvt.m02, &cvt.m03, &cvt.m10, &cvt.m11, &cvt.m12, &cvt.m13,
                                   &cvt.m20, &cvt.m21, &cvt.m22, &cvt.m23, &cvt.m30, &cvt.m31, &cvt.m32, &cvt.m33};
        for (int i = 0; i < 16; ++i) {
            const char key[4] = {'m', char('0' + i / 4), char('0' + i % 4), '\0'};
            if (json.isExist(key))
                *coefficients[i] = float(json.getDouble(key));
        }
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void PixvoParam::setResizeT(const std::string& text, PixvoT_CommonT* record) {
    try {
        Reset(record, PixvoT_TypeResize);
        Json json(text);
        PixvoT_ResizeT& resize = record->resize;
        resize.width = GetInt(json, "width", 0);
        resize.height = GetInt(json, "height", 0);
        resize.xdpi = GetInt(json, "xdpi", 0);
        resize.ydpi = GetInt(json, "ydpi", 0);
        if (json.isExist("inter")) {
            const std::string& inter = json.getString("inter");
            if (inter == "NEAREST")
                resize.interpolation = 0;
            else if (inter == "LINEAR")
                resize.interpolation = 1;
            else if (inter == "CUBIC")
                resize.interpolation = 2;
            else
                PIXVO_WARN("Unknown key %s", text.c_str());
        }
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void PixvoParam::setRotateT(const std::string& text, PixvoT_CommonT* record) {
    try {
        Reset(record, PixvoT_TypeRotate);
        Json json(text);
        record->rotate.degree = GetInt(json, "degree", 0);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void PixvoParam::setCutOutT(const std::string& text, PixvoT_CommonT* record) {
    try {
        Reset(record, PixvoT_TypeCutOut);
        Json json(text);
        PixvoT_CutOutT& cut = record->cutOut;
        cut.xpos = GetInt(json, "xpos", 0);
        cut.ypos = GetInt(json, "ypos", 0);
        cut.width = GetInt(json, "width", 0);
        cut.height = GetInt(json, "height", 0);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void PixvoParam::setOcrT(const std::string& text, PixvoT_CommonT* record) {
    try {
        Reset(record, PixvoT_TypeOcr);
        Json json(text);
        PixvoT_OcrT& ocr = record->ocr;
        if (json.isExist("langcode"))
            cvtVontaLangFromLangCode(ocr.language, ocr.variant, json.getString("langcode").c_str());
        if (json.isExist("vontadir"))
            CopyText(ocr.vontadir, sizeof ocr.vontadir, json.getString("vontadir"), "vontadir is too long",
                     "vontadir is invalid");
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}
