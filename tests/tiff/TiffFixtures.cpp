#include "TiffFixtures.h"

#include <tiffio.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace pellix::test::tiff {

namespace {

// ---- libtiff over a byte vector -------------------------------------------------------------

struct MemoryFile {
    Bytes data;
    uint64_t position = 0;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (file->position >= file->data.size())
        return 0;
    tmsize_t n = std::min<tmsize_t>(size, static_cast<tmsize_t>(file->data.size() - file->position));
    std::memcpy(buffer, file->data.data() + file->position, static_cast<size_t>(n));
    file->position += static_cast<uint64_t>(n);
    return n;
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    uint64_t end = file->position + static_cast<uint64_t>(size);
    if (end > file->data.size())
        file->data.resize(end);
    std::memcpy(file->data.data() + file->position, buffer, static_cast<size_t>(size));
    file->position = end;
    return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    uint64_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->data.size() : 0;
    file->position = base + offset;
    return file->position;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->data.size(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff reports through global handlers; collect the texts of the current call.
thread_local std::string* g_Messages = nullptr;

void CollectMessage(const char* module, const char* format, va_list args) {
    if (g_Messages == nullptr)
        return;
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    *g_Messages += std::string(module ? module : "") + ": " + text + "\n";
}

struct MessageScope {
    explicit MessageScope(std::string& target) {
        g_Messages = &target;
        TIFFSetErrorHandler(CollectMessage);
        TIFFSetWarningHandler(CollectMessage);
    }
    ~MessageScope() { g_Messages = nullptr; }
};

TIFF* Open(MemoryFile& file, const char* mode) {
    return TIFFClientOpen("memory", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                          UnmapProc);
}

uint32_t NextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

} // namespace

Bitonal MakeCheckLikeImage(uint32_t width, uint32_t height, uint32_t seed) {
    Bitonal image{width, height, std::vector<uint8_t>(size_t(width) * height, 0)};
    auto set = [&](uint32_t x, uint32_t y) {
        if (x < width && y < height)
            image.ink[size_t(y) * width + x] = 1;
    };
    uint32_t state = seed;
    // A frame and a few ruled lines, as on a check.
    for (uint32_t x = 0; x < width; ++x) {
        set(x, 2);
        set(x, height - 3);
        for (uint32_t line = 1; line <= 3; ++line)
            set(x, height * line / 4);
    }
    for (uint32_t y = 0; y < height; ++y) {
        set(2, y);
        set(width - 3, y);
    }
    // Rows of letter-sized blobs with gaps.
    for (uint32_t row = 8; row + 14 < height; row += 22) {
        for (uint32_t x = 8; x + 10 < width;) {
            uint32_t w = 3 + NextRandom(state) % 7;
            if (NextRandom(state) % 4 != 0) {
                for (uint32_t dy = 0; dy < 12; ++dy)
                    for (uint32_t dx = 0; dx < w; ++dx)
                        if (NextRandom(state) % 3 != 0)
                            set(x + dx, row + dy);
            }
            x += w + 2 + NextRandom(state) % 6;
        }
    }
    return image;
}

std::vector<uint8_t> PackInk(const Bitonal& image, bool inkIsOne) {
    const size_t stride = (image.width + 7) / 8;
    std::vector<uint8_t> packed(stride * image.height, 0);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            bool one = (image.ink[size_t(y) * image.width + x] != 0) == inkIsOne;
            if (one)
                packed[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return packed;
}

Bytes WriteWithLibtiff(const std::vector<LibtiffPage>& pages, bool bigEndian) {
    MemoryFile file;
    std::string messages;
    MessageScope scope(messages);
    TIFF* t = Open(file, bigEndian ? "wb" : "wl");
    if (t == nullptr)
        throw std::runtime_error("libtiff cannot open for writing: " + messages);
    for (const LibtiffPage& page : pages) {
        const Bitonal& image = page.image;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, page.compression);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, page.photometric);
        TIFFSetField(t, TIFFTAG_FILLORDER, page.fillOrder);
        TIFFSetField(t, TIFFTAG_ORIENTATION, page.orientation);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, page.xResolution);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, page.yResolution);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, page.resolutionUnit);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, page.rowsPerStrip == 0 ? image.height : page.rowsPerStrip);
        if (!page.software.empty())
            TIFFSetField(t, TIFFTAG_SOFTWARE, page.software.c_str());
        std::vector<uint8_t> packed = PackInk(image, page.photometric == 0);
        const size_t stride = (image.width + 7) / 8;
        for (uint32_t y = 0; y < image.height; ++y) {
            if (TIFFWriteScanline(t, packed.data() + y * stride, y, 0) < 0)
                throw std::runtime_error("libtiff cannot write a scanline: " + messages);
        }
        if (!TIFFWriteDirectory(t))
            throw std::runtime_error("libtiff cannot write a directory: " + messages);
    }
    TIFFClose(t);
    return file.data;
}

bool DecodeWithLibtiff(const Bytes& bytes, int page, Decoded& out, std::string& error) {
    MemoryFile file{bytes};
    MessageScope scope(error);
    TIFF* t = Open(file, "rm");
    if (t == nullptr)
        return false;
    bool ok = TIFFSetDirectory(t, static_cast<tdir_t>(page)) == 1;
    out = {};
    if (ok) {
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &out.width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &out.height);
        TIFFGetFieldDefaulted(t, TIFFTAG_PHOTOMETRIC, &out.photometric);
        tmsize_t stride = TIFFScanlineSize(t);
        out.scanlines.assign(static_cast<size_t>(stride) * out.height, 0);
        for (uint32_t y = 0; ok && y < out.height; ++y)
            ok = TIFFReadScanline(t, out.scanlines.data() + y * stride, y, 0) == 1;
    }
    TIFFClose(t);
    return ok && error.empty();
}

Bytes RawStripWithLibtiff(const Bytes& bytes) {
    MemoryFile file{bytes};
    std::string messages;
    MessageScope scope(messages);
    TIFF* t = Open(file, "rm");
    if (t == nullptr)
        throw std::runtime_error("libtiff cannot open: " + messages);
    Bytes strip(static_cast<size_t>(TIFFRawStripSize(t, 0)));
    tmsize_t n = TIFFReadRawStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    TIFFClose(t);
    if (n < 0 || static_cast<size_t>(n) != strip.size())
        throw std::runtime_error("libtiff cannot read the raw strip: " + messages);
    return strip;
}

bool ReadTagsWithLibtiff(const Bytes& bytes, LibtiffTags& out, std::string& error, int page) {
    MemoryFile file{bytes};
    MessageScope scope(error);
    TIFF* t = Open(file, "rm");
    if (t == nullptr)
        return false;
    out = {};
    out.directories = TIFFNumberOfDirectories(t);
    if (TIFFSetDirectory(t, static_cast<tdir_t>(page)) != 1) {
        TIFFClose(t);
        return false;
    }
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &out.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &out.length);
    TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &out.rowsPerStrip);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &out.bitsPerSample);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &out.samplesPerPixel);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &out.compression);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &out.photometric);
    TIFFGetField(t, TIFFTAG_FILLORDER, &out.fillOrder);
    TIFFGetField(t, TIFFTAG_ORIENTATION, &out.orientation);
    TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &out.resolutionUnit);
    TIFFGetField(t, TIFFTAG_PLANARCONFIG, &out.planar);
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &out.xResolution);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &out.yResolution);
    char* software = nullptr;
    out.hasSoftware = TIFFGetField(t, TIFFTAG_SOFTWARE, &software) == 1;
    out.strips = TIFFNumberOfStrips(t);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    if (TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) == 1 && offsets != nullptr)
        out.stripOffsets.assign(offsets, offsets + out.strips);
    if (TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts) == 1 && counts != nullptr)
        out.stripByteCounts.assign(counts, counts + out.strips);
    TIFFClose(t);
    return true;
}

bool DecodeRgbaWithLibtiff(const Bytes& bytes, std::vector<uint32_t>& rgba, uint32_t& width, uint32_t& height,
                           std::string& error) {
    MemoryFile file{bytes};
    MessageScope scope(error);
    TIFF* t = Open(file, "rm");
    if (t == nullptr)
        return false;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    rgba.assign(size_t(width) * height, 0);
    bool ok = TIFFReadRGBAImageOriented(t, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0) == 1;
    TIFFClose(t);
    return ok;
}

// ---- libjpeg -----------------------------------------------------------------------------------

namespace {
struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};
void JpegErrorExit(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
} // namespace

Bytes MakeJpeg(const JpegOptions& options, std::vector<uint8_t>* pixelsOut) {
    const size_t stride = size_t(options.width) * options.components;
    std::vector<uint8_t> pixels(stride * options.height);
    for (uint32_t y = 0; y < options.height; ++y)
        for (size_t x = 0; x < stride; ++x)
            pixels[y * stride + x] = static_cast<uint8_t>((x * 7 + y * 3 + ((x / 8 + y / 8) % 2) * 90) & 0xFF);
    if (pixelsOut != nullptr)
        *pixelsOut = pixels;

    jpeg_compress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        free(buffer);
        throw std::runtime_error("libjpeg cannot compress");
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = options.width;
    info.image_height = options.height;
    info.input_components = options.components;
    info.in_color_space = options.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    info.write_JFIF_header = options.jfif ? TRUE : FALSE;
    info.density_unit = options.densityUnit;
    info.X_density = options.xDensity;
    info.Y_density = options.yDensity;
    if (options.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = pixels.data() + info.next_scanline * stride;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes stream(buffer, buffer + size);
    free(buffer);
    return stream;
}

std::vector<uint8_t> DecodeJpeg(const Bytes& stream, uint32_t& width, uint32_t& height, int& components,
                                bool fancyUpsampling) {
    std::vector<uint8_t> pixels;
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        pixels.clear();
        return pixels;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&info, TRUE);
    info.do_fancy_upsampling = fancyUpsampling ? TRUE : FALSE;
    jpeg_start_decompress(&info);
    width = info.output_width;
    height = info.output_height;
    components = info.output_components;
    const size_t stride = size_t(width) * components;
    pixels.resize(stride * height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + info.output_scanline * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

// ---- hand-assembled files ------------------------------------------------------------------------

namespace {

unsigned ElementSize(uint16_t type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

struct Writer {
    Bytes& out;
    bool bigEndian;
    void Put16(size_t at, uint32_t v) {
        if (bigEndian) { out[at] = uint8_t(v >> 8); out[at + 1] = uint8_t(v); }
        else { out[at] = uint8_t(v); out[at + 1] = uint8_t(v >> 8); }
    }
    void Put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = uint8_t(v >> (bigEndian ? 24 - 8 * i : 8 * i));
    }
};

// The entry's values encoded as the file stores them.
Bytes EncodeValues(const TiffBuilder::Entry& entry, const std::vector<uint32_t>& values, bool bigEndian) {
    Bytes data;
    if (entry.type == 2) {
        data.assign(entry.text.begin(), entry.text.end());
        data.push_back(0);
        return data;
    }
    unsigned size = ElementSize(entry.type);
    unsigned step = (entry.type == 5 || entry.type == 10) ? 4 : size;
    data.resize(values.size() * step);
    Writer w{data, bigEndian};
    for (size_t i = 0; i < values.size(); ++i) {
        if (step == 1) data[i] = uint8_t(values[i]);
        else if (step == 2) w.Put16(i * 2, values[i]);
        else if (step == 4) w.Put32(i * 4, values[i]);
    }
    return data;
}

uint32_t DefaultCount(const TiffBuilder::Entry& entry, size_t valueCount) {
    if (entry.type == 2)
        return static_cast<uint32_t>(entry.text.size() + 1);
    if (entry.type == 5 || entry.type == 10)
        return static_cast<uint32_t>(valueCount / 2);
    return static_cast<uint32_t>(valueCount);
}

} // namespace

Bytes TiffBuilder::Build() const {
    Bytes out(8, 0);
    Writer w{out, bigEndian};
    out[0] = out[1] = bigEndian ? 'M' : 'I';
    w.Put16(2, 42);

    std::vector<std::vector<uint32_t>> stripOffsets(pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        for (const Bytes& strip : pages[p].strips) {
            stripOffsets[p].push_back(static_cast<uint32_t>(out.size()));
            out.insert(out.end(), strip.begin(), strip.end());
        }
    }

    // Directories and their outside values, page after page.
    ifdOffsets.assign(pages.size(), 0);
    std::vector<std::vector<Bytes>> encoded(pages.size());
    size_t position = out.size();
    for (size_t p = 0; p < pages.size(); ++p) {
        position += position % 2;
        ifdOffsets[p] = static_cast<uint32_t>(position);
        position += 2 + 12 * pages[p].entries.size() + 4;
        for (const Entry& entry : pages[p].entries) {
            const std::vector<uint32_t>& values = entry.stripOffsets ? stripOffsets[p] : entry.values;
            encoded[p].push_back(EncodeValues(entry, values, bigEndian));
            if (!entry.rawValueField && encoded[p].back().size() > 4)
                position += encoded[p].back().size() + encoded[p].back().size() % 2;
        }
    }
    out.resize(position, 0);

    for (size_t p = 0; p < pages.size(); ++p) {
        size_t at = ifdOffsets[p];
        size_t extra = at + 2 + 12 * pages[p].entries.size() + 4;
        w.Put16(at, static_cast<uint32_t>(pages[p].entries.size()));
        for (size_t i = 0; i < pages[p].entries.size(); ++i) {
            const Entry& entry = pages[p].entries[i];
            const Bytes& data = encoded[p][i];
            size_t e = at + 2 + 12 * i;
            const std::vector<uint32_t>& values = entry.stripOffsets ? stripOffsets[p] : entry.values;
            w.Put16(e, entry.tag);
            w.Put16(e + 2, entry.type);
            w.Put32(e + 4, entry.count.value_or(DefaultCount(entry, values.size())));
            if (entry.rawValueField) {
                w.Put32(e + 8, *entry.rawValueField);
            } else if (data.size() <= 4) {
                std::copy(data.begin(), data.end(), out.begin() + static_cast<long>(e + 8));
            } else {
                w.Put32(e + 8, static_cast<uint32_t>(extra));
                std::copy(data.begin(), data.end(), out.begin() + static_cast<long>(extra));
                extra += data.size() + data.size() % 2;
            }
        }
        uint32_t next = p + 1 < pages.size() ? ifdOffsets[p + 1] : 0;
        w.Put32(at + 2 + 12 * pages[p].entries.size(), pages[p].nextOffset.value_or(next));
    }
    w.Put32(4, firstOffset.value_or(pages.empty() ? 0 : ifdOffsets[0]));
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

TiffBuilder::Page CompliantPage(const Bytes& g4Strip, uint32_t width, uint32_t height) {
    using B = TiffBuilder;
    TiffBuilder::Page page;
    page.entries = {
        B::Long(254, {0}),
        B::Long(256, {width}),
        B::Long(257, {height}),
        B::Short(258, {1}),
        B::Short(259, {4}),
        B::Short(262, {0}),
        B::Short(263, {1}),
        B::Short(266, {1}),
        B::StripOffsets(),
        B::Short(274, {1}),
        B::Short(277, {1}),
        B::Long(278, {height}),
        B::Long(279, {static_cast<uint32_t>(g4Strip.size())}),
        B::Rational(282, 200, 1),
        B::Rational(283, 200, 1),
        B::Long(293, {0}),
        B::Short(296, {2}),
    };
    page.strips = {g4Strip};
    return page;
}

TiffBuilder::Entry* FindEntry(TiffBuilder::Page& page, uint16_t tag) {
    for (auto& entry : page.entries)
        if (entry.tag == tag)
            return &entry;
    return nullptr;
}

void SetEntry(TiffBuilder::Page& page, TiffBuilder::Entry entry) {
    if (TiffBuilder::Entry* existing = FindEntry(page, entry.tag)) {
        *existing = std::move(entry);
        return;
    }
    auto at = page.entries.begin();
    while (at != page.entries.end() && at->tag < entry.tag)
        ++at;
    page.entries.insert(at, std::move(entry));
}

void RemoveEntry(TiffBuilder::Page& page, uint16_t tag) {
    std::erase_if(page.entries, [tag](const TiffBuilder::Entry& e) { return e.tag == tag; });
}

const G4Sample& SmallG4Sample() {
    static const G4Sample sample = [] {
        G4Sample s;
        s.image = MakeCheckLikeImage(320, 120, 7);
        LibtiffPage page;
        page.image = s.image;
        s.file = WriteWithLibtiff({page});
        s.strip = RawStripWithLibtiff(s.file);
        return s;
    }();
    return sample;
}

// ---- files and programs ------------------------------------------------------------------------

namespace {
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        path = std::filesystem::temp_directory_path() / ("pellix-tiff-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};
} // namespace

std::filesystem::path TempFile(const std::string& name) {
    static TempFolder folder;
    static int counter = 0;
    return folder.path / (std::to_string(++counter) + "-" + name);
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        throw std::runtime_error("cannot write " + path.string());
    size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (written != bytes.size())
        throw std::runtime_error("short write to " + path.string());
}

int RunProgram(const std::vector<std::string>& argv, std::string& output) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace pellix::test::tiff
