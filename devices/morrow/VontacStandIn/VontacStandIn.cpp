// A stand-in for the outside PDF and OCR engine, for tests: the ten functions of its interface, a
// journal of every call and record (passwords masked), real PDF documents through libharu (RC4
// encryption of 40 or 128 bits with permissions) and a fixed text in place of recognition.
//
// The journal is appended to the file that PIXVO_VONTAC_JOURNAL names (none without it). With
// PIXVO_VONTAC_FILL set, a text job fills the whole output buffer and leaves no terminator.

#include "lib/VontacApi.h"

#include <hpdf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Page {
    std::vector<unsigned char> pixels;  // rows packed, DeviceGray or DeviceRGB
    int width = 0, height = 0, xdpi = 0, ydpi = 0, kind = 0;
    std::string jpeg;  // a page handed as a file
};

struct Job {
    bool open = false;
    bool text = false;
    std::string path;
    char* output = nullptr;
    int outputSize = 0;
    std::string creator, producer;
    int level = 0, permissions = 0;
    std::string owner, user;
    std::vector<Page> pages;
};

Job g_job;

void Journal(const char* format, ...) {
    const char* path = std::getenv("PIXVO_VONTAC_JOURNAL");
    if (path == nullptr || *path == '\0')
        return;
    FILE* file = std::fopen(path, "a");
    if (file == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputc('\n', file);
    std::fclose(file);
}

std::string Hex(const void* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

void OnError(HPDF_STATUS error, HPDF_STATUS detail, void*) { Journal("libharu error 0x%04x %u", unsigned(error), unsigned(detail)); }

int WritePdf(const Job& job) {
    HPDF_Doc pdf = HPDF_New(OnError, nullptr);
    if (pdf == nullptr)
        return -1;
    int result = 0;
    if (!job.creator.empty())
        HPDF_SetInfoAttr(pdf, HPDF_INFO_CREATOR, job.creator.c_str());
    if (!job.producer.empty())
        HPDF_SetInfoAttr(pdf, HPDF_INFO_PRODUCER, job.producer.c_str());
    for (const Page& page : job.pages) {
        HPDF_Image image = nullptr;
        double widthPt = 0, heightPt = 0;
        if (!page.jpeg.empty()) {
            image = HPDF_LoadJpegImageFromFile(pdf, page.jpeg.c_str());
            if (image != nullptr) {
                widthPt = HPDF_Image_GetWidth(image);
                heightPt = HPDF_Image_GetHeight(image);
            }
        } else {
            const bool colour = page.kind == vontac::kKindBgr;
            image = HPDF_LoadRawImageFromMem(pdf, page.pixels.data(), HPDF_UINT(page.width), HPDF_UINT(page.height),
                                             colour ? HPDF_CS_DEVICE_RGB : HPDF_CS_DEVICE_GRAY,
                                             page.kind == vontac::kKindBit ? 1 : 8);
            widthPt = page.width * 72.0 / (page.xdpi > 0 ? page.xdpi : 72);
            heightPt = page.height * 72.0 / (page.ydpi > 0 ? page.ydpi : 72);
        }
        if (image == nullptr) {
            result = -1;
            break;
        }
        // libharu takes pages of 3 to 14400 points a side.
        widthPt = std::min(std::max(widthPt, 3.0), 14400.0);
        heightPt = std::min(std::max(heightPt, 3.0), 14400.0);
        HPDF_Page pdfPage = HPDF_AddPage(pdf);
        HPDF_Page_SetWidth(pdfPage, HPDF_REAL(widthPt));
        HPDF_Page_SetHeight(pdfPage, HPDF_REAL(heightPt));
        HPDF_Page_DrawImage(pdfPage, image, 0, 0, HPDF_REAL(widthPt), HPDF_REAL(heightPt));
    }
    if (result == 0 && job.level > 0) {
        HPDF_UINT permission = HPDF_ENABLE_READ;
        if (job.permissions & 0x01)
            permission |= HPDF_ENABLE_PRINT;
        if (job.permissions & 0x02)
            permission |= HPDF_ENABLE_EDIT_ALL | HPDF_ENABLE_EDIT;
        if (job.permissions & 0x04)
            permission |= HPDF_ENABLE_COPY;
        if (HPDF_SetPassword(pdf, job.owner.c_str(), job.user.c_str()) != HPDF_OK ||
            HPDF_SetPermission(pdf, permission) != HPDF_OK ||
            HPDF_SetEncryptionMode(pdf, job.level == 1 ? HPDF_ENCRYPT_R2 : HPDF_ENCRYPT_R3, job.level == 1 ? 5 : 16) !=
                HPDF_OK)
            result = -1;
    }
    if (result == 0 && HPDF_SaveToFile(pdf, job.path.c_str()) != HPDF_OK)
        result = -1;
    HPDF_Free(pdf);
    if (result == 0)
        chmod(job.path.c_str(), 0600);
    return result;
}

} // namespace

#define VONTAC_EXPORT extern "C" __attribute__((visibility("default")))

VONTAC_EXPORT int VONTAC_changepath(const char* folder) {
    Journal("changepath %s", folder != nullptr ? folder : "(null)");
    return 0;
}

VONTAC_EXPORT int VONTAC_exmodeset(int mode, unsigned int language, unsigned int variant) {
    Journal("exmodeset %d %u %u", mode, language, variant);
    return mode == 0 || mode == 1 || mode == 2 ? 0 : -1;
}

VONTAC_EXPORT int VONTAC_exopen(const char* path, int flags, int reserved) {
    Journal("exopen %s %d %d", path != nullptr ? path : "(null)", flags, reserved);
    if (path == nullptr)
        return -1;
    g_job = Job();
    g_job.open = true;
    g_job.text = std::strcmp(path, ".txt") == 0;
    g_job.path = path;
    return 0;
}

VONTAC_EXPORT int VONTAC_setoutputmem(char* buffer, int size) {
    Journal("setoutputmem %d", size);
    if (buffer == nullptr || size <= 0)
        return -1;
    g_job.output = buffer;
    g_job.outputSize = size;
    return 0;
}

VONTAC_EXPORT int VONTAC_submodeset(int number, void* record) {
    const std::size_t size = number == vontac::kPdfMode ? 24 : 8;
    Journal("submodeset %d %s", number, record != nullptr ? Hex(record, size).c_str() : "(null)");
    return record != nullptr ? 0 : -1;
}

VONTAC_EXPORT int VONTAC_PDFcreator(const char* creator, const char* producer) {
    Journal("PDFcreator [%s] [%s]", creator != nullptr ? creator : "", producer != nullptr ? producer : "");
    g_job.creator = creator != nullptr ? creator : "";
    g_job.producer = producer != nullptr ? producer : "";
    return 0;
}

VONTAC_EXPORT int VONTAC_PDFpassword(int level, int permissions, const char* owner, const char* user) {
    Journal("PDFpassword %d 0x%x owner=%s user=%s", level, permissions, owner != nullptr && *owner ? "***" : "",
            user != nullptr && *user ? "***" : "");
    g_job.level = level;
    g_job.permissions = permissions;
    g_job.owner = owner != nullptr ? owner : "";
    g_job.user = user != nullptr ? user : "";
    return 0;
}

#ifndef VONTAC_STANDIN_WITHOUT_SPMAKE
VONTAC_EXPORT int VONTAC_spmake(const VontacImage* image, int reserved) {
    if (image == nullptr)
        return -1;
    // The record after its pixel address: six numbers, the zero bytes and the tail.
    Journal("spmake %s %d", Hex(reinterpret_cast<const unsigned char*>(image) + 8, 40).c_str(), reserved);
    if (!g_job.open || image->pixels == nullptr || image->width < 1 || image->height < 1)
        return -1;
    Page page;
    page.width = image->width;
    page.height = image->height;
    page.xdpi = image->xdpi;
    page.ydpi = image->ydpi;
    page.kind = image->kind;
    const std::size_t rowOut = image->kind == vontac::kKindBit ? std::size_t(image->width + 7) / 8
                               : image->kind == vontac::kKindGrey ? std::size_t(image->width)
                                                                  : std::size_t(image->width) * 3;
    if (image->kind != vontac::kKindBit && image->kind != vontac::kKindGrey && image->kind != vontac::kKindBgr)
        return -1;
    if (std::size_t(image->rowBytes) < rowOut)
        return -1;
    page.pixels.resize(rowOut * std::size_t(image->height));
    for (int y = 0; y < image->height; ++y) {
        const unsigned char* in = image->pixels + std::size_t(y) * std::size_t(image->rowBytes);
        unsigned char* out = page.pixels.data() + std::size_t(y) * rowOut;
        if (image->kind == vontac::kKindBgr) {
            for (int x = 0; x < image->width; ++x) {
                out[3 * x] = in[3 * x + 2];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x];
            }
        } else if (image->kind == vontac::kKindBit) {
            // 0 is white in the pages handed over; in the document 0 is black.
            for (std::size_t i = 0; i < rowOut; ++i)
                out[i] = std::uint8_t(~in[i]);
        } else {
            std::memcpy(out, in, rowOut);
        }
    }
    g_job.pages.push_back(std::move(page));
    return 0;
}
#endif

VONTAC_EXPORT int VONTAC_addimage(const char* path) {
    Journal("addimage %s", path != nullptr ? path : "(null)");
    if (!g_job.open || path == nullptr)
        return -1;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return -1;
    // The file is deleted by the caller after this call: the document takes a copy.
    std::string copy = g_job.path + ".page" + std::to_string(g_job.pages.size()) + ".jpg";
    FILE* out = std::fopen(copy.c_str(), "wb");
    char buffer[65536];
    std::size_t got = 0;
    while (out != nullptr && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        std::fwrite(buffer, 1, got, out);
    std::fclose(file);
    if (out == nullptr)
        return -1;
    std::fclose(out);
    Page page;
    page.jpeg = copy;
    g_job.pages.push_back(std::move(page));
    return 0;
}

VONTAC_EXPORT int VONTAC_exclose(void* result) {
    Journal("exclose %s", result == nullptr ? "null" : "buffer");
    if (!g_job.open)
        return -1;
    int answer = 0;
    if (g_job.text) {
        if (g_job.output != nullptr) {
            if (std::getenv("PIXVO_VONTAC_FILL") != nullptr) {
                std::memset(g_job.output, 'x', std::size_t(g_job.outputSize));
            } else {
                std::string text = "Stand-in text";
                for (const Page& page : g_job.pages)
                    text += " | page " + std::to_string(page.width) + "x" + std::to_string(page.height) + " kind " +
                            std::to_string(page.kind);
                std::snprintf(g_job.output, std::size_t(g_job.outputSize), "%s", text.c_str());
            }
        }
    } else {
        answer = WritePdf(g_job);
        for (const Page& page : g_job.pages)
            if (!page.jpeg.empty())
                std::remove(page.jpeg.c_str());
    }
    g_job = Job();
    return answer;
}
