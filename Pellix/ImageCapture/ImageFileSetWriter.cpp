#include "ImageCapture/ImageFileSetWriter.h"

#include <algorithm>
#include <exception>
#include <thread>

using QDR::StringFormat::str_obj;

ImageFileSetWriter::~ImageFileSetWriter() {
    if (m_pList == nullptr)
        return;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + m_ShutdownWait;
    while (!m_pList->ListIsEmpty()) {
        Clock::time_point now = Clock::now();
        if (now >= deadline)
            break;
        // A set whose last write failed is tried again.
        Write();
        std::this_thread::sleep_for(std::min<Clock::duration>(m_ShutdownCheckInterval, deadline - now));
    }
    // The running task finishes; queued ones are dropped.
    m_Executor.StopNow();
    while (ImageFileSet* set = m_pList->GetYoungestFileSet()) {
        Log("ERROR: Image file set could not be written to disk and is dropped: \"", set->GetPath(), "\" (",
            set->ItemCount(), " cached items).");
        m_pList->RemoveAndDelete(set);
    }
}

void ImageFileSetWriter::SetShutdownWait(std::chrono::milliseconds limit, std::chrono::milliseconds interval) {
    m_ShutdownWait = limit;
    m_ShutdownCheckInterval = std::max(interval, std::chrono::milliseconds(1));
}

bool ImageFileSetWriter::UseFileSetList(ImageFileSetList* list) {
    m_pList = list;
    m_Executor.Start();
    return true;
}

bool ImageFileSetWriter::Write() {
    if (m_pList != nullptr)
        m_Executor.Queue([this] { WriteTask(); });
    return true;
}

bool ImageFileSetWriter::ImagesInQueue() { return m_pList != nullptr && !m_pList->ListIsEmpty(); }

void ImageFileSetWriter::WriteTask() {
    try {
        ImageFileSet* set = m_pList->GetFileSetToWrite();
        if (set == nullptr)
            return;
        set->Write();
        if (!set->WritingComplete())
            return;
        m_pList->RemoveAndDelete(set);
        // One task finishes one set; a set waiting behind it gets a task of its own.
        if (m_pList->GetFileSetToWrite() != nullptr)
            Write();
    } catch (const std::exception& error) {
        Log("ERROR: Image file set write failed: ", str_obj(error.what()));
    } catch (...) {
        Log("ERROR: Image file set write failed.");
    }
}
