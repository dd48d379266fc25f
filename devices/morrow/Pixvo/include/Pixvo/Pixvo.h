#pragma once
// The function interface of Pixvo-turbo: a page in memory or in a file turned into a processed image
// and an image file, on a JSON request (text layer) or on typed records (typed layer).

#include <cstddef>
#include <cstdint>

extern "C" {

typedef void (*Pixvo_LogFunc)(const char* format, ...);

struct Pixvo_LogFuncs {
    Pixvo_LogFunc error;
    Pixvo_LogFunc warn;
    Pixvo_LogFunc info;
    Pixvo_LogFunc debug;
};

} // extern "C"

class Pixvo_Image {
public:
    virtual ~Pixvo_Image() = default;
    virtual bool save(const char* path) = 0;
    virtual Pixvo_Image* clone() = 0;
    virtual void release() = 0;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    virtual int getSync() const = 0;
    virtual int getSpp() const = 0;
    virtual int getBps() const = 0;
    virtual int getMetric() const = 0;
    virtual int getXDpi() const = 0;
    virtual int getYDpi() const = 0;
    virtual const void* getData() const = 0;
    virtual bool isEmpty() const = 0;
};

// Parameter records; each begins with its type number.
enum PixvoT_Type : std::int32_t {
    PixvoT_TypeImg = 0,
    PixvoT_TypeSplice = 1,
    PixvoT_TypeFiling = 2,
    PixvoT_TypeCvtColor = 3,
    PixvoT_TypeResize = 4,
    PixvoT_TypeRotate = 5,
    PixvoT_TypeCutOut = 6,
    PixvoT_TypeOcr = 10,
};

struct PixvoT_ImgT {
    std::int32_t type;
    std::int32_t width;
    std::int32_t height;
    std::int32_t sync;
    std::size_t size;
    std::int32_t xdpi;
    std::int32_t ydpi;
    std::int32_t metric;
};

struct PixvoT_SpliceT {
    std::int32_t type;
};

struct PixvoT_FilingT {
    std::int32_t type;
    char path[1024];
    std::int32_t fileformat;
    char option[1024];
};

struct PixvoT_CvtColorT {
    std::int32_t type;
    std::int32_t metric;
    float m00, m01, m02, m03;
    float m10, m11, m12, m13;
    float m20, m21, m22, m23;
    float m30, m31, m32, m33;
};

struct PixvoT_ResizeT {
    std::int32_t type;
    std::int32_t width;
    std::int32_t height;
    std::int32_t xdpi;
    std::int32_t ydpi;
    std::int32_t interpolation;
};

struct PixvoT_RotateT {
    std::int32_t type;
    std::int32_t degree;
};

struct PixvoT_CutOutT {
    std::int32_t type;
    std::int32_t xpos;
    std::int32_t ypos;
    std::int32_t width;
    std::int32_t height;
};

struct PixvoT_OcrT {
    std::int32_t type;
    std::uint32_t language;
    std::uint32_t variant;
    char vontadir[1024];
    char* result;
    std::size_t capacity;
};

union PixvoT_CommonT {
    std::int32_t type;
    PixvoT_ImgT img;
    PixvoT_SpliceT splice;
    PixvoT_FilingT filing;
    PixvoT_CvtColorT cvtColor;
    PixvoT_ResizeT resize;
    PixvoT_RotateT rotate;
    PixvoT_CutOutT cutOut;
    PixvoT_OcrT ocr;
};

class PixvoT_Filter {
public:
    virtual ~PixvoT_Filter() = default;
    virtual bool attachAsChild(PixvoT_Filter* child) = 0;
    virtual void release() = 0;
    virtual bool setInfo(PixvoT_CommonT* param) = 0;
    virtual bool page(Pixvo_Image** image) = 0;
    virtual bool init(PixvoT_ImgT* info) = 0;
    virtual bool execute(Pixvo_Image** image) = 0;
    virtual Pixvo_Image* end() = 0;
    virtual bool getInfo(PixvoT_CommonT* param) const = 0;
    virtual void abort() = 0;
};

extern "C" {

bool Pixvo_initialize(const char* name, const char* version, const Pixvo_LogFuncs* logFuncs);
void Pixvo_finalize();
Pixvo_Image* Pixvo_newImage(const char* imageJson);
Pixvo_Image* Pixvo_newImageWithData(unsigned char* data, const char* imageJson);
Pixvo_Image* Pixvo_newImageFromFile(const char* path);
bool Pixvo_execFilter(Pixvo_Image** image, const char* request, char* result, std::size_t resultSize);

bool PixvoT_initialize(const char* name, const char* version, const Pixvo_LogFuncs* logFuncs);
void PixvoT_finalize();
Pixvo_Image* PixvoT_newImage(int width, int height, int sync, std::size_t size, int xdpi, int ydpi, int metric);
Pixvo_Image* PixvoT_newImageWithData(unsigned char* data, int width, int height, int sync, std::size_t size, int xdpi,
                                     int ydpi, int metric);
Pixvo_Image* PixvoT_newImageFromFile(const char* path);
PixvoT_Filter* PixvoT_newFilter(int type);
PixvoT_Filter* PixvoT_newFilterWithSetInfo(PixvoT_CommonT* param);

} // extern "C"
