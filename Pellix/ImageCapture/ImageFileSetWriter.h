#pragma once
// Writes the sets of one list on a worker thread of its own. Each write request is one task that
// writes the oldest set not yet written out and, once that set is finished, removes and deletes
// it; when another set is waiting then, the task requests one more write.

#include "ImageCapture/ImageFileSetList.h"
#include "Thread/IndependentThreadExecutor.h"

#include <atomic>
#include <chrono>

class ImageFileSetWriter {
public:
    ImageFileSetWriter() = default;
    // Waits, checking once a second, until the list holds no set; a set that cannot be written
    // within the shutdown wait is logged and dropped (its files on disk stay).
    ~ImageFileSetWriter();
    ImageFileSetWriter(const ImageFileSetWriter&) = delete;
    ImageFileSetWriter& operator=(const ImageFileSetWriter&) = delete;

    // Remembers the list (not owned) and starts the worker.
    bool UseFileSetList(ImageFileSetList* list);
    // Queues one write task and returns at once.
    bool Write();
    // True while the list holds any set, written out or not.
    bool ImagesInQueue();
    void UseLog(QDR::Logging::CoreLogger* logger) { m_pLog.store(logger); }

    static constexpr std::chrono::milliseconds DefaultShutdownWait{30000};
    // How long destruction waits for the sets, and how often it checks. Only tests change them.
    void SetShutdownWait(std::chrono::milliseconds limit, std::chrono::milliseconds interval = std::chrono::seconds(1));

private:
    void WriteTask();
    template <typename... Args> void Log(const Args&... args) {
        if (QDR::Logging::CoreLogger* log = m_pLog.load())
            log->Log(args...);
    }

    std::atomic<QDR::Logging::CoreLogger*> m_pLog{nullptr};
    ImageFileSetList* m_pList = nullptr;
    std::chrono::milliseconds m_ShutdownWait = DefaultShutdownWait;
    std::chrono::milliseconds m_ShutdownCheckInterval = std::chrono::seconds(1);
    QDR::Thread::IndependentThreadExecutor m_Executor;
};
