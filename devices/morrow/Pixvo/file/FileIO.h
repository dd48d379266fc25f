#pragma once
// The file layer: one image file read or written page by page through its format class.

#include "util/Img.h"
#include "util/Json.h"

#include <cstdint>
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
    // Drops what this writer wrote (a failed page): the file at the path stays as it was.
    void abandon() { m_ended = false; }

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

    // Closes the handle; a file ended whole then becomes the file at the path, and one that cannot
    // (its last bytes not written, the path not replaced) fails here after its output is removed.
    void close();
    void release();

    const Img::tagIMAGEINFO& pageInfo() const { return m_info; }
    const std::string& path() const { return m_path; }
    char mode() const { return m_mode; }

    // The largest image file read: the formats' 32-bit sizes and offsets address no more.
    static constexpr std::uint64_t kMaxFileBytes = std::uint64_t(4) << 30;

protected:
    // An existing file opened for reading without waiting on a pipe or a device: only a regular file
    // of at most kMaxFileBytes; anything else is refused with a line naming it (-1, errno EINVAL).
    static int openRegular(const char* path);
    // The descriptor of a new file beside the target that takes the writer's output and replaces
    // the target once the file has ended (at close); a failed or abandoned file is removed and the
    // target stays as it was. Only a missing path or a regular, writable file (directly or through a
    // link) is a target; with `keepContents` the new file starts as a copy of the existing one.
    // -1 with errno on failure. `existed` tells whether the target was there.
    int openOutput(const char* path, bool keepContents, bool* existed = nullptr);
    // The output file's own path (the one written until the file is ended).
    const std::string& outputPath() const { return m_outputPath; }
    // Removes the output file without replacing the target.
    void discardOutput();
    // Logs that the path cannot be opened and fails with the text of the error number.
    [[noreturn]] static void openFailed(const char* path, int error);
    void checkRead() const;
    void checkWrite() const;
    // A buffer of the page's description with another number of lines.
    Img pageBuffer(int lines) const;
    // Clears the bits after the last pixel of each line, which a decoder may leave as memory held them.
    static void clearTailBits(Img& buffer);

    Img::tagIMAGEINFO m_info{};
    std::string m_path;
    void* m_handle = nullptr;
    char m_mode;

private:
    // Gives an ended output the path (true), or removes it.
    bool finishOutput();

    std::string m_outputPath;
    std::string m_targetPath;
    bool m_ended = false;
};
