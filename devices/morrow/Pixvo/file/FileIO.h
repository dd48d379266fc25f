#pragma once
// The file layer: one image file read or written page by page through its format class.

#include "util/Img.h"
#include "util/Json.h"

#include <string>

class FileIO {
public:
    enum tagFILETYPE { FILETYPE_AUTO = 0, FILETYPE_BMP = 1, FILETYPE_JPEG = 2, FILETYPE_PDF = 3, FILETYPE_PNG = 4,
                       FILETYPE_TIFF = 5, FILETYPE_RAW = 6 };

    FileIO(const char* path, char mode);
    virtual ~FileIO();

    virtual void* open_r(const char* path, const Json& options);
    virtual void* open_w(const char* path, const Json& options);
    virtual void close(void* handle);
    virtual void readHeader(Img::tagIMAGEINFO& info, const Json& options) = 0;
    virtual void readStrip(Img& buffer, int lines) = 0;
    virtual void readFooter() = 0;
    virtual void writeFileHeader(const Json& options) = 0;
    virtual void writePageHeader(const Img::tagIMAGEINFO& info, const Json& options) = 0;
    virtual void writeStrip(const Img& strip) = 0;
    virtual void writePageFooter() = 0;
    virtual void writeFileFooter() = 0;
    virtual bool isEnabledMultiPage() const = 0;
    // Drops the file this writer made (a failed page); the default deletes the file at the path.
    virtual void abandon();

    static tagFILETYPE getFileType(const char* path, int type);
    static bool isExtesion(const char* path, const char* list);
    static FileIO* newFileIO(const char* path, int type, char mode);
    static int requiredMetric(const char* path, int type, int metric);

    void saveFileInfo(const Json& options);
    void savePageInfo(const Img::tagIMAGEINFO& info, const Json& options);
    void saveStrip(const Img& strip);
    void savePageFooter();
    void saveEnd();
    void save(const Img& image, const Json& options);

    void loadPageInfo(const Json& options);
    Img loadStrip(int lines);
    void loadEnd();
    Img load(const Json& options);

    void close();
    void release();

    const Img::tagIMAGEINFO& pageInfo() const { return m_info; }
    const std::string& path() const { return m_path; }
    char mode() const { return m_mode; }

protected:
    // Opens the path for writing, owner-only; the stream of the default writer.
    static int openOwnerOnly(const char* path, int flags);
    void checkRead() const;
    void checkWrite() const;
    // A buffer of the page's description with another number of lines.
    Img pageBuffer(int lines) const;

    Img::tagIMAGEINFO m_info{};
    std::string m_path;
    void* m_handle = nullptr;
    char m_mode;
};
