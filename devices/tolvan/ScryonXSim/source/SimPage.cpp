// Pages of scripted documents read from PNG files.

#include "SimCore.h"
#include "TolvanFiles.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace scryonxsim {

namespace {

// A page larger than this is refused rather than held in memory (a 300 dpi page of 1.6 m).
constexpr uint32_t kMaxPageSide = 20000;
constexpr uint64_t kMaxPagePixels = 25000000;

} // namespace

std::shared_ptr<const Page> LoadPage(const std::string& path, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    // The stream stays open until the image is read; closed on every way out.
    std::unique_ptr<FILE, int (*)(FILE*)> file(tolvan::OpenRegularStream(path.c_str(), O_RDONLY, "rb"), &std::fclose);
    if (file == nullptr) {
        error = "page " + path + (errno == EINVAL ? " is not a regular file" : " cannot be opened");
        return nullptr;
    }
    if (png_image_begin_read_from_stdio(&image, file.get()) == 0) {
        error = "page " + path + " cannot be read: " + image.message;
        png_image_free(&image);
        return nullptr;
    }
    if (image.width == 0 || image.height == 0 || image.width > kMaxPageSide || image.height > kMaxPageSide ||
        uint64_t(image.width) * image.height > kMaxPagePixels) {
        error = "page " + path + " is too large";
        png_image_free(&image);
        return nullptr;
    }
    std::shared_ptr<Page> page;
    try {
        page = std::make_shared<Page>();
        page->width = image.width;
        page->height = image.height;
        image.format = PNG_FORMAT_RGB; // grey, palette and alpha pages come as RGB (alpha over black)
        page->rgb.resize(PNG_IMAGE_SIZE(image));
    } catch (const std::bad_alloc&) {
        error = "page " + path + " does not fit in memory";
        png_image_free(&image);
        return nullptr;
    }
    if (png_image_finish_read(&image, nullptr, page->rgb.data(), 0, nullptr) == 0) {
        error = "page " + path + " cannot be read: " + image.message;
        png_image_free(&image);
        return nullptr;
    }
    return page;
}

} // namespace scryonxsim
