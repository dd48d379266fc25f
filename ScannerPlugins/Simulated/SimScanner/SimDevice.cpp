#include "SimDevice.h"

#include <chrono>

SimDevice::SimDevice(SimSettings settings, Listener listener)
    : m_Settings(std::move(settings)), m_Listener(std::move(listener)), m_HopperLeft(m_Settings.itemsInHopper) {}

SimDevice::~SimDevice() { Shutdown(); }

bool SimDevice::Connected() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Connected;
}

bool SimDevice::Jammed() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Jammed;
}

bool SimDevice::StartFeeding(int count, bool imagesBeforeDecision, Cameras cameras) {
    std::thread previous;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Running || m_Jammed || !m_Connected || m_ShutdownRequested)
            return false;
        previous = std::move(m_Thread);
        m_Running = true;
        m_StopRequested = false;
    }
    if (previous.joinable())
        previous.join();
    m_Thread = std::thread([this, count, imagesBeforeDecision, cameras] { Run(count, imagesBeforeDecision, cameras); });
    return true;
}

void SimDevice::StopFeeding() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_StopRequested = true;
    m_Changed.notify_all();
}

void SimDevice::SetPocket(int32_t document, int32_t pocket) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (document != 0 && document == m_WaitingDocument) {
        m_ChosenPocket = pocket;
        m_Changed.notify_all();
    }
}

bool SimDevice::Recover() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Jammed)
        return false;
    m_Jammed = false;
    return true;
}

void SimDevice::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_ShutdownRequested = true;
        m_Changed.notify_all();
    }
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
        m_Thread.join();
}

template <class Predicate> bool SimDevice::WaitFor(std::unique_lock<std::mutex>& lock, int ms, Predicate done) {
    return m_Changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_ShutdownRequested || done(); }) &&
           done();
}

void SimDevice::Run(int count, bool imagesBeforeDecision, Cameras cameras) {
    int fedThisRun = 0;
    while (true) {
        SimEvent stop;
        int documentNumber = 0;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            if (m_ShutdownRequested) {
                m_Running = false;
                return;
            }
            // A transport thread never ends without telling why feeding stopped.
            if (m_StopRequested || (count > 0 && fedThisRun >= count)) {
                stop.kind = SimEvent::Stopped;
                stop.countReached = count > 0 && fedThisRun >= count;
            } else if (m_HopperLeft == 0) {
                stop.kind = SimEvent::HopperEmpty;
            } else {
                documentNumber = m_DocumentsFed + 1;
                if (documentNumber == m_Settings.disconnectAtItem) {
                    m_Connected = false;
                    stop.kind = SimEvent::Disconnected;
                } else if (documentNumber == m_Settings.jamAtItem && !m_JamDone) {
                    m_JamDone = true;
                    m_Jammed = true;
                    stop.kind = SimEvent::Jam;
                } else if (documentNumber == m_Settings.doubleFeedAtItem && !m_DoubleDone) {
                    m_DoubleDone = true;
                    m_Jammed = true;
                    stop.kind = SimEvent::DoubleFeed;
                } else {
                    documentNumber = ++m_DocumentsFed;
                    --m_HopperLeft;
                    ++fedThisRun;
                }
            }
            if (documentNumber == 0 || stop.kind != SimEvent::NewDocument) {
                stop.document = stop.kind == SimEvent::Jam || stop.kind == SimEvent::DoubleFeed ? documentNumber : 0;
                m_Running = false;
                lock.unlock();
                m_Listener(std::move(stop));
                return;
            }
        }

        // One document through the track.
        const int32_t document = documentNumber;
        const int serial = m_Settings.serialStart + document - 1;
        const std::string codeLine = m_Settings.CodeLine(serial);
        SimEvent entered;
        entered.kind = SimEvent::NewDocument;
        entered.document = document;
        m_Listener(entered);

        SimEvent read;
        read.kind = SimEvent::CodeLine;
        read.document = document;
        read.codeLine = codeLine;

        SimEvent images;
        images.kind = SimEvent::Images;
        images.document = document;
        if (cameras.frontBitonal || cameras.frontGrey) {
            SimImages::Picture front = SimImages::DrawFront(codeLine, serial);
            if (cameras.frontBitonal)
                images.frontBitonal = SimImages::EncodeBitonalTiff(front);
            if (cameras.frontGrey)
                images.frontGrey = SimImages::EncodeGreyTiff(front);
        }
        if (cameras.rearBitonal || cameras.rearGrey) {
            SimImages::Picture rear = SimImages::DrawRear(serial);
            if (cameras.rearBitonal)
                images.rearBitonal = SimImages::EncodeBitonalTiff(rear);
            if (cameras.rearGrey)
                images.rearGrey = SimImages::EncodeGreyTiff(rear);
        }

        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_WaitingDocument = document;
            m_ChosenPocket = -1;
        }
        if (imagesBeforeDecision)
            m_Listener(std::move(images));
        m_Listener(std::move(read));

        int32_t pocket = m_Settings.rejectPocket;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            if (WaitFor(lock, m_Settings.pocketDecisionTimeoutMs, [&] { return m_ChosenPocket != -1; }) &&
                m_ChosenPocket >= 1 && m_ChosenPocket <= m_Settings.pocketCount)
                pocket = m_ChosenPocket;
            m_WaitingDocument = 0;
        }
        if (!imagesBeforeDecision)
            m_Listener(std::move(images));

        SimEvent pocketed;
        pocketed.kind = SimEvent::InPocket;
        pocketed.document = document;
        pocketed.pocket = pocket;
        m_Listener(pocketed);

        std::unique_lock<std::mutex> lock(m_Mutex);
        WaitFor(lock, m_Settings.feedIntervalMs, [] { return false; });
    }
}
