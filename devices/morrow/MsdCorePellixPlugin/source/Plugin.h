#pragma once
// The plug-in core object, its option tags and one converted side.

#include "Driver.h"
#include "IMsdCorePellixPlugin.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CMsdCorePellixPlugin;

class CTag {
public:
    CTag(long id, CMsdCorePellixPlugin* owner) : m_id(id), m_owner(owner) {}
    virtual ~CTag() = default;
    virtual long set(long value) = 0;
    virtual long get(void* out) = 0;
    virtual long get() { return 0; }

protected:
    long m_id;
    CMsdCorePellixPlugin* m_owner;
};

class CLongTag : public CTag {
public:
    CLongTag(long id, CMsdCorePellixPlugin* owner, long value) : CTag(id, owner), m_value(value) {}
    long set(long value) override {
        m_value = value;
        return 0;
    }
    long get(void* out) override;
    long get() override { return m_value; }

protected:
    std::atomic<long> m_value;
};

class CAsciiTag : public CTag {
public:
    using CTag::CTag;

protected:
    std::mutex m_textLock;
    char m_text[256] = {};
};

class CScannedImage final : public IScannedImage {
public:
    const char* img() override { return m_bytes.data(); }
    long size() override { return long(m_bytes.size()); }
    long width() override { return long(m_info.lWidth); }
    long length() override { return long(m_info.lHeight); }
    long sync() override { return long(m_info.lSync); }
    long xdpi() override { return long(m_info.lXResolution); }
    long ydpi() override { return long(m_info.lYResolution); }
    long spp() override { return long(m_info.lSpp); }
    long bps() override { return long(m_info.lBps); }
    long rgborder() override { return long(m_info.dwRGBOrder); }
    long side() override { return m_side; }
    int compression() override { return m_compression; }
    int filetype() override { return m_filetype; }
    const char* ocr_result() override { return m_ocr.c_str(); }
    const char* micr_result() override { return m_micr.c_str(); }
    void release() override { delete this; }

    int m_compression = 0;
    int m_filetype = 0;
    tagMRLIMAGEINFO m_info{};
    std::string m_bytes;
    std::string m_micr;
    std::string m_ocr;
    long m_side = 0;
};

class CMsdCorePellixPlugin final : public IMsdCorePellixPlugin {
public:
    CMsdCorePellixPlugin();
    ~CMsdCorePellixPlugin();

    long powerup() override;
    long powerdown() override;
    long start_scan(Callback callback, void* user) override;
    long stop_scan() override;
    long msdparset(long id, long value, bool raw) override;
    long msdparget(long id, void* out, bool raw) override;
    // Tag 179: the driver's own parameter 179 while the driver has a USB transport object, else 2.
    long ScannerStatus(void* out);
    long release() override;

    void log(bool on);
    void log(char* folder);
    long TagValue(long id);
    // The driver owner while powered up; null otherwise.
    CMsdCore* core() { return m_core.get(); }

private:
    struct Batch;
    void ScanBody();
    long NormalScan();
    long AutoStartScan();
    long PaperCheck();
    long BatchScan(long* count);
    // The side of a page read: its image file's bytes, or none when the page was lost.
    IScannedImage* Convert(CPixvoTurboSo& pixvo, tagMRLIMAGEINFO& record, bool micr);
    // Files the page through the pipeline; the file's path, or empty when it was not filed.
    std::string File(CPixvoTurboSo& pixvo, const tagMRLIMAGEINFO& record);
    // Stops a running scan and waits for its thread, bounded; false when it did not end in time.
    bool StopAndJoin();
    // The driver owner as it is now, taken under m_coreLock; null while powered down.
    std::shared_ptr<CMsdCore> CurrentCore();
    std::string NextPagePath(const char* extension);

    std::shared_ptr<CMsdCore> m_core;
    // The driver owner of the running scan, kept alive by the scan thread itself.
    CMsdCore* m_scanCore = nullptr;
    std::mutex m_coreLock; // m_core's replacement against the scan thread's reads
    // Held by powerup, powerdown, start_scan and release while they stop, join or replace the scan
    // thread: a plug-in may power down on one thread while the application starts a scan on another.
    std::mutex m_controlLock;
    std::thread m_thread;
    bool m_threadRunning = false;
    void* m_user = nullptr;
    Callback m_callback = nullptr;
    std::atomic<bool> m_stop{false};
    std::map<long, std::unique_ptr<CTag>> m_tags;

    std::mutex m_endLock;
    std::condition_variable m_ended;
    bool m_threadEnded = true;
    std::string m_pageFolder;
    unsigned long m_pageNumber = 0;
};
