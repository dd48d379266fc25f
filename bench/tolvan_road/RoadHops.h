// The time marks of the road's libraries in the benchmark's own build (PELLIX_HOP_TIMES), kept
// while a measurement runs, and the per-hop table made of them: for each hop of one document's
// messages, the median over the documents of the time a message waits for the next thread to take
// it and the time that thread runs until it hands the message on.
#pragma once

#include "HopMarks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace roadhops {

using pellixhops::Point;

struct Mark {
    long long ns;
    int point;
    long kind;
};

class Recorder {
public:
    static Recorder& Get() {
        static Recorder recorder;
        return recorder;
    }

    void Start() {
        m_Count.store(0);
        m_On.store(true);
    }
    void Stop() { m_On.store(false); }

    void Record(int point, long kind) {
        if (!m_On.load(std::memory_order_relaxed))
            return;
        const size_t at = m_Count.fetch_add(1);
        if (at < Capacity)
            m_Marks[at] = {Now(), point, kind};
    }

    // The marks of the last measurement in time order.
    std::vector<Mark> Marks() const {
        std::vector<Mark> marks(m_Marks.get(), m_Marks.get() + std::min(m_Count.load(), Capacity));
        std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.ns < b.ns; });
        return marks;
    }

    bool Empty() const { return m_Count.load() == 0; }

private:
    static constexpr size_t Capacity = size_t(1) << 21;
    static long long Now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::unique_ptr<Mark[]> m_Marks{new Mark[Capacity]};
    std::atomic<size_t> m_Count{0};
    std::atomic<bool> m_On{false};
};

// The benchmark's own points, after the libraries' ones.
enum AppPoint { AppIn = pellixhops::PointCount, AppOut };

// The front library's document messages and what they become in the core and at the application
// (0: nothing there).
struct Message {
    long id;
    const char* name;
    long coreId;
    long appEvent;
};
constexpr Message Messages[] = {
    {2, "new document", 5011, 11}, {3, "code line", 0, 0},         {7, "images", 5012, 0},
    {4, "set item output", 5013, 13}, {5, "inside pocket", 0, 0}, {9, "document completed", 5015, 14},
};

class Table {
public:
    explicit Table(std::vector<Mark> marks) : m_Marks(std::move(marks)) {
        for (const Mark& mark : m_Marks)
            if (mark.point == pellixhops::BridgeSend && mark.kind == 2)
                m_Starts.push_back(mark.ns);
    }

    // Documents seen (complete round trips between two new-document messages).
    size_t Documents() const { return m_Starts.size() < 2 ? 0 : m_Starts.size() - 1; }

    // Median over the documents of the summed intervals from `from` to `to` of every message (kinds
    // chosen by `level`: 0 the front library's, 1 the core's, 2 the application's), in ms.
    double Median(int from, int fromLevel, int to, int toLevel, long onlyMessage = 0) const {
        std::vector<double> perDocument(Documents(), 0.0);
        for (const Message& message : Messages) {
            if (onlyMessage == 0 || message.id == onlyMessage)
                Add(perDocument, from, KindAt(message, fromLevel), to, KindAt(message, toLevel));
        }
        return MedianOf(perDocument);
    }

    // The same for marks of the given kinds.
    double MedianOfKinds(int from, long fromKind, int to, long toKind) const {
        std::vector<double> perDocument(Documents(), 0.0);
        Add(perDocument, from, fromKind, to, toKind);
        return MedianOf(perDocument);
    }

    // The intervals from `from` to `to` of the front library's messages, split at the last `done` mark
    // before each `to`: the medians of the time the taking thread still ran the message before, and
    // of the rest (its wake-up and hand-over), in ms.
    std::pair<double, double> MedianBusyAndRest(int from, int to, int done) const {
        std::vector<double> busy(Documents(), 0.0);
        std::vector<double> rest(Documents(), 0.0);
        for (const Message& message : Messages) {
            long long posted = -1;
            long long lastDone = -1;
            for (const Mark& mark : m_Marks) {
                if (mark.point == done) {
                    lastDone = mark.ns;
                } else if (mark.point == from && mark.kind == message.id) {
                    posted = mark.ns;
                } else if (mark.point == to && mark.kind == message.id && posted >= 0) {
                    const long document = DocumentAt(mark.ns);
                    if (document >= 0) {
                        const long long freed = std::max(posted, lastDone);
                        busy[size_t(document)] += double(freed - posted) / 1e6;
                        rest[size_t(document)] += double(mark.ns - freed) / 1e6;
                    }
                    posted = -1;
                }
            }
        }
        return {MedianOf(busy), MedianOf(rest)};
    }

    // Median round trip of a document, in ms.
    double Cycle() const {
        std::vector<double> cycles;
        for (size_t i = 1; i < m_Starts.size(); ++i)
            cycles.push_back(double(m_Starts[i] - m_Starts[i - 1]) / 1e6);
        return MedianOf(cycles);
    }

private:
    // Adds to each document the intervals from the latest mark (from, a) to each mark (to, b).
    void Add(std::vector<double>& perDocument, int from, long a, int to, long b) const {
        if (a < 0 || b < 0)
            return;
        long long last = -1;
        for (const Mark& mark : m_Marks) {
            if (mark.point == from && mark.kind == a) {
                last = mark.ns;
            } else if (mark.point == to && mark.kind == b && last >= 0) {
                const long document = DocumentAt(mark.ns);
                if (document >= 0)
                    perDocument[size_t(document)] += double(mark.ns - last) / 1e6;
                last = -1;
            }
        }
    }

    static long KindAt(const Message& message, int level) {
        const long kind = level == 0 ? message.id : level == 1 ? message.coreId : message.appEvent;
        return kind == 0 ? -1 : kind;
    }
    long DocumentAt(long long ns) const {
        const auto it = std::upper_bound(m_Starts.begin(), m_Starts.end(), ns);
        if (it == m_Starts.begin() || it == m_Starts.end())
            return -1;
        return long(it - m_Starts.begin()) - 1;
    }
    static double MedianOf(std::vector<double> values) {
        if (values.empty())
            return 0;
        std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
        return values[values.size() / 2];
    }

    std::vector<Mark> m_Marks;
    std::vector<long long> m_Starts;
};

// Prints the table of the last measurement, and what of it the road's rules hold.
inline void Print(const Table& table, double scannerMs) {
    using namespace pellixhops;
    constexpr int F = 0, C = 1, A = 2;
    std::printf("Per-hop time of one document (median over %zu documents, ms per item; wait: until the next "
                "thread takes the message, run: until it hands it on):\n",
                table.Documents());
    std::printf("  %-56s %8s %8s\n", "hop", "wait", "run");
    auto row = [](const char* name, double wait, double run) {
        std::printf("  %-56s %8.3f %8.3f\n", name, wait, run);
    };
    const double receiverRun = table.Median(ReceiverIn, F, ReceiverPost, F);
    const double coreWait = table.Median(CoreQueue, C, CorePick, C);
    const double pocketSeen = table.MedianOfKinds(PluginPocketSet, 4, EnginePocketSeen, 0);
    const double fed = table.MedianOfKinds(EngineFeedOut, 0, EngineDocFed, 0);
    const double held = table.Median(BridgeSend, F, BridgeDone, F);
    row("engine bridge -> front library (engine user thread)", table.Median(BridgeSend, F, UserPick, F),
        table.Median(UserPick, F, UserCall, F));
    row("front library -> plug-in receiver", table.Median(UserCall, F, ReceiverIn, F), receiverRun);
    row("receiver -> plug-in message thread", table.Median(ReceiverPost, F, PluginPick, F),
        table.Median(PluginPick, F, CoreQueue, C));
    const auto [handlerBefore, wakeUp] = table.MedianBusyAndRest(ReceiverPost, PluginPick, PluginDone);
    row("  of the wait: still handling the message before", handlerBefore, 0.0);
    row("  of the wait: wake-up and the queue's hand-over", wakeUp, 0.0);
    row("plug-in -> core (driver thread)", coreWait, table.Median(CorePick, C, CoreToApp, A));
    row("core -> application (handler)", table.Median(CoreToApp, A, AppIn, A), table.Median(AppIn, A, AppOut, A));
    row("pocket decision -> plug-in -> front library", table.Median(AppIn, A, PluginDecision, F, 4),
        table.Median(PluginDecision, F, PluginPocketSet, F, 4));
    row("plug-in released -> receiver returns", 0.0, table.Median(PluginPocketSet, F, ReceiverOut, F, 4));
    row("receiver returned -> engine bridge continues", table.Median(ReceiverOut, F, BridgeDone, F), 0.0);
    row("pocket decision -> engine feeding step sees it", pocketSeen, 0.0);
    row("engine feeding step: pocket seen -> next feed", 0.0, table.MedianOfKinds(EnginePocketSeen, 0, EngineFeedOut, 0));
    row("scanner and feeding step: feed -> document fed seen", fed, 0.0);
    row("engine: document fed -> bridge sends new document", table.MedianOfKinds(EngineDocFed, 0, BridgeSend, 2), 0.0);
    std::printf("  %-56s %8.3f\n", "one document's round trip", table.Cycle());
    std::printf("Kept, as the road's rules ask (ms per item):\n");
    std::printf("  %-72s %8.3f\n", "scanner time line from the feed to the length (document fed), 60 ms + length",
                scannerMs);
    std::printf("  %-72s %8.3f\n", "  and the feeding steps that see it (one status read per step)", fed - scannerMs);
    std::printf("  %-72s %8.3f\n", "engine bridge waits for each callback before its next message", held);
    std::printf("  %-72s %8.3f\n", "engine user thread delivers one message at a time (held ones included)",
                table.Median(BridgeSend, F, UserPick, F));
    std::printf("  %-72s %8.3f\n", "receiver logs the front library's low-level state for each message", receiverRun);
    std::printf("  %-72s\n", "  (each line to the plug-in's log; the front library's to standard error too)");
    std::printf("  %-72s %8.3f\n", "plug-in's message thread handles one message at a time", handlerBefore);
    std::printf("  %-72s %8.3f\n", "core takes the plug-in's messages one at a time on its driver thread", coreWait);
    std::printf("  %-72s %8.3f\n", "pocket-first: the feeding step sees the decision at its next poll", pocketSeen);
}

} // namespace roadhops
