#include "PdfIO.h"

#include "lib/Vonta.h"
#include "util/Logger.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

int RequiredMetricOf(int type, int packed);

namespace {

Json& Mutable(const Json& json) { return const_cast<Json&>(json); }

bool GetBool(const Json& json, const char* key, bool fallback) {
    return json.isExist(key) ? Mutable(json).getBool(key) : fallback;
}

std::string GetString(const Json& json, const char* key) {
    return json.isExist(key) ? Mutable(json).getString(key) : std::string();
}

int Quality(const Json& json) {
    const std::int64_t value = json.isExist("quality") ? Mutable(json).getInt64("quality") : 90;
    return int(value < 0 ? 0 : value > 100 ? 100 : value);
}

void Put16(unsigned char* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void Put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t Get32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

} // namespace

PdfIO::~PdfIO() { closeJpg(); }

int PdfIO::requiredMetric(int metric) { return RequiredMetricOf(FILETYPE_PDF, metric); }

void PdfIO::closeJpg() {
    if (m_jpg != nullptr) {
        m_jpg->release();
        m_jpg = nullptr;
    }
    if (!m_jpgPath.empty()) {
        unlink(m_jpgPath.c_str());
        m_jpgPath.clear();
    }
}

void* PdfIO::open_w(const char* path, const Json& options) {
    m_multipage = m_pptx = m_compressed = false;
    m_multipage = GetBool(options, "multipage", false);
    // The engine writes its document to a file of its own, which replaces the path once ended.
    const int fd = openOutput(path, false);
    if (fd < 0)
        openFailed(path, errno);
    ::close(fd);
    try {
        return openEngine(outputPath().c_str(), options);
    } catch (...) {
        discardOutput();
        throw;
    }
}

void* PdfIO::openEngine(const char* path, const Json& options) {
    std::string folder = GetString(options, "vontadir");
    // A zero character would name another folder to load the engine from.
    if (folder.find('\0') != std::string::npos) {
        PIXVO_ERROR("vontadir is invalid");
        throw std::invalid_argument("vontadir is invalid");
    }
    // The engine object (and the library it holds) lives only as long as the opening goes well.
    std::unique_ptr<Vonta> vonta;
    try {
        vonta = std::make_unique<Vonta>(folder.empty() ? nullptr : folder.c_str());
    } catch (const std::exception&) {
        PIXVO_ERROR("no memory");
        throw;
    }
    if (!folder.empty()) {
        if (folder.back() != '/')
            folder += '/';
        const int result = vonta->changepath(folder.c_str());
        if (result != 0)
            PIXVO_WARN("changepath() return %d", result);
    }
    int mode = 0;
    if (GetString(options, "type") == "compressed") {
        mode = 2;
        m_compressed = true;
    }
    std::uint32_t language = 0, variant = 0;
    if (options.isExist("langcode"))
        Vonta::cvtVontaLangFromLangCode(language, variant, GetString(options, "langcode").c_str());
    const bool ocr = GetBool(options, "ocr", true);
    int result = vonta->exmodeset(mode, language, variant);
    if (result < 0) {
        PIXVO_ERROR("exmodeset() return %d", result);
        throw std::runtime_error("exmodeset() failed");
    }
    result = vonta->exopen(path, ocr ? 1 : 0, 0);
    if (result < 0) {
        PIXVO_ERROR("exopen() return %d", result);
        throw std::runtime_error("exopen() failed");
    }
    return vonta.release();
}

void PdfIO::close(void* handle) {
    Vonta* vonta = static_cast<Vonta*>(handle);
    if (vonta != nullptr) {
        // The engine writes the document now: one it cannot finish must not take the path.
        const int result = vonta->exclose(nullptr);
        if (result < 0) {
            PIXVO_ERROR("exclose() return %d", result);
            abandon();
        }
        delete vonta;
    }
    closeJpg();
}

void PdfIO::writeFileHeader(const Json& options) {
    Vonta* vonta = static_cast<Vonta*>(m_handle);
    const std::string format = GetString(options, "format");
    const int quality = Quality(options);
    int result = 0;
    if (format != "pptx") {
        unsigned char pdf[24] = {};
        Put32(pdf, 0x180001);
        Put32(pdf + 4, format == "pdfa" ? 0x3F0 : 0x1F1);
        result = vonta->submodeset(vontac::kPdfMode, pdf);
        if (result < 0) {
            PIXVO_ERROR("submodeset(VONTAC_PDF_MNO) return %d", result);
            throw std::runtime_error("submodeset(VONTAC_PDF_MNO) failed");
        }
        if ((Get32(pdf + 4) & 0x190) == 0x190) {
            unsigned char type0[8];
            Put16(type0, 1);
            Put16(type0 + 2, 8);
            Put32(type0 + 4, 0xFFFD);
            result = vonta->submodeset(vontac::kType0Mode, type0);
            if (result < 0) {
                PIXVO_ERROR("submodeset(VONTAC_TYPE0_MNO) return %d", result);
                throw std::runtime_error("submodeset(VONTAC_TYPE0_MNO) failed");
            }
        }
    } else {
        m_pptx = true;
    }
    unsigned char jpeg[8];
    Put16(jpeg, 1);
    Put16(jpeg + 2, 8);
    Put32(jpeg + 4, std::uint32_t(quality));
    result = vonta->submodeset(vontac::kJpegMode, jpeg);
    if (result < 0) {
        PIXVO_ERROR("submodeset(VONTAC_JPEG_MNO) return %d", result);
        throw std::runtime_error("submodeset(VONTAC_JPEG_MNO) failed");
    }
    result = vonta->submodeset(vontac::kIprocMode, jpeg);
    if (result < 0) {
        PIXVO_ERROR("submodeset(VONTAC_IPROC_MNO) return %d", result);
        throw std::runtime_error("submodeset(VONTAC_IPROC_MNO) failed");
    }
    result = vonta->PDFcreator(GetString(options, "creator").c_str(), GetString(options, "producer").c_str());
    if (result < 0) {
        PIXVO_ERROR("PDFcreator() return %d", result);
        throw std::runtime_error("PDFcreator() failed");
    }
    if (!GetBool(options, "encrypt", false))
        return;
    int level = 0, permissions = 0;
    if (!options.isExist("security")) {
        // Asked for encryption without a level: writing the document in clear would report success.
        PIXVO_WARN("Security level is not set");
        throw std::runtime_error("Security level is not set");
    }
    const std::string security = GetString(options, "security");
    // The permission keys belong to the two levels that grant permissions; no other reads them.
    const bool granting = security == "40bit" || security == "128bit";
    const bool print = granting && GetBool(options, "permission_print", false);
    const bool edit = granting && GetBool(options, "permission_edit", false);
    const bool copy = granting && GetBool(options, "permission_copy", false);
    if (security == "none") {
    } else if (security == "40bit") {
        level = 1;
        permissions = (print ? 0x01 : 0) | (edit ? 0x02 | 0x08 : 0) | (copy ? 0x04 : 0);
    } else if (security == "128bit") {
        level = 2;
        const bool accessibility = GetBool(options, "permission_accessibility", false);
        permissions = (print ? 0x01 | 0x80 : 0) | (edit ? 0x02 | 0x08 | 0x10 | 0x40 | 0x100 : 0) | (copy ? 0x04 : 0) |
                      (accessibility ? 0x20 : 0);
    } else {
        PIXVO_WARN("Unknown security level %s", security.c_str());
        throw std::runtime_error("Unknown security level");
    }
    result = vonta->PDFpassword(level, permissions, GetString(options, "ownerpass").c_str(),
                                GetString(options, "userpass").c_str());
    if (result < 0) {
        PIXVO_ERROR("PDFpassword() return %d", result);
        throw std::runtime_error("PDFpassword() failed");
    }
}

void PdfIO::writePageHeader(const Img::tagIMAGEINFO& info, const Json& options) {
    const std::string tmppath = GetString(options, "tmppath");
    const int quality = Quality(options);
    const int bps = Img::calcBps(info.metric);
    if (m_pptx) {
        if (bps != 8) {
            PIXVO_ERROR("Input image must be color or gray for PPTX");
            throw std::invalid_argument("Input image must be color or gray for PPTX");
        }
        if (info.xdpi != 300 || info.ydpi != 300) {
            PIXVO_ERROR("Input image must be 300dpi for PPTX");
            throw std::invalid_argument("Input image must be 300[dpi] for PPTX");
        }
        if (info.width > 3600 || info.height > 3600) {
            PIXVO_ERROR("Input image must be smaller than 3601[pixel] for PPTX");
            throw std::invalid_argument("Input image must be smaller than 3601[pixel] for PPTX");
        }
    }
    if (m_compressed && bps == 8 && (info.width > 9600 || info.height > 9600)) {
        PIXVO_ERROR("Input image must be smaller than 9601[pixel] for High compressed PDF");
        throw std::invalid_argument("Input image must be smaller than 9601[pixel] for High compressed PDF");
    }
    closeJpg();
    if (info.xdpi < 601 || info.ydpi < 601 || bps != 8)
        return;
    if (tmppath.empty()) {
        PIXVO_WARN("tmppath is not included in json.");
        return;
    }
    try {
        // A file of its own for the page, owner-only: "tmp" behind the folder text, then a unique part.
        std::string pattern = tmppath + "tmpXXXXXX.jpg";
        const int fd = mkstemps(pattern.data(), 4);
        if (fd < 0)
            throw std::runtime_error("temporary file cannot be made");
        ::close(fd);
        m_jpgPath = pattern;
        m_jpg = FileIO::newFileIO(m_jpgPath.c_str(), FILETYPE_JPEG, 'w');
        Json jpgOptions;
        jpgOptions.putInt64("quality", quality);
        m_jpg->saveFileInfo(jpgOptions);
        Img::tagIMAGEINFO jpgInfo = info;
        if (Img::calcSpp(info.metric) == 3)
            jpgInfo.metric = 0x10400308;
        m_jpg->savePageInfo(jpgInfo, jpgOptions);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        closeJpg();
        throw;
    }
}

void PdfIO::writeStrip(const Img& strip) {
    if (strip.isEmpty())
        return;
    if (m_jpg != nullptr) {
        try {
            if (Img::calcSpp(strip.metric()) == 3 && (strip.metric() & (1 << 23)) != 0) {
                // The JPEG writer takes red, green, blue.
                Img rgb;
                const Img::tagIMAGEINFO info = strip.getInfo();
                rgb.createImg(strip.width(), strip.height(), 0x10400308, info.xdpi, info.ydpi);
                for (int y = 0; y < strip.height(); ++y)
                    for (int x = 0; x < strip.width(); ++x) {
                        const unsigned char* in = strip.line(y) + 3 * x;
                        unsigned char* out = rgb.line(y) + 3 * x;
                        out[0] = in[2], out[1] = in[1], out[2] = in[0];
                    }
                m_jpg->saveStrip(rgb);
            } else {
                m_jpg->saveStrip(strip);
            }
        } catch (const std::exception& e) {
            PIXVO_ERROR("%s", e.what());
            throw;
        }
        return;
    }
    Vonta* vonta = static_cast<Vonta*>(m_handle);
    int result = 0;
    if (strip.metric() == 0x10020101) {
        // The engine takes two-level pages with 0 as white.
        Img white;
        const Img::tagIMAGEINFO info = strip.getInfo();
        white.createImg(strip.width(), strip.height(), 0x10010101, info.xdpi, info.ydpi);
        for (int y = 0; y < strip.height(); ++y)
            for (int i = 0; i < white.linePitch(); ++i)
                white.line(y)[i] = std::uint8_t(~strip.line(y)[i]);
        result = vonta->spmake(white, 0);
    } else {
        result = vonta->spmake(strip, 0);
    }
    if (result < 0) {
        PIXVO_ERROR("spmake() return %d", result);
        throw std::runtime_error("spmake() failed");
    }
}

void PdfIO::writePageFooter() {
    if (m_jpg == nullptr)
        return;
    try {
        m_jpg->savePageFooter();
        m_jpg->saveEnd();
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
    }
    m_jpg->release();
    m_jpg = nullptr;
    const int result = static_cast<Vonta*>(m_handle)->addimage(m_jpgPath.c_str());
    unlink(m_jpgPath.c_str());
    m_jpgPath.clear();
    if (result < 0) {
        PIXVO_ERROR("addimage() return %d", result);
        throw std::runtime_error("addimage() failed");
    }
}
