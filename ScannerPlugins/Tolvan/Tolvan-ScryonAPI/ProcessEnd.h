#pragma once
// The end of the process as the plug-in sees it. Exit closes the front library's engines on its
// way out, and their devices report going away: the process is ending, so none of that reaches the
// plug-in's state or the core, which would otherwise unload the plug-in under the exiting thread.

#include <atomic>

namespace TolvanPlugin {

inline std::atomic<bool> g_ProcessEnding{false};

// Registers the handler that marks the process's end. Called after each
// device start-up: exit runs its handlers newest first, so this one runs ahead of the front
// library's close of its engines, registered when they load. It also runs when the plug-in is
// unloaded; a plug-in kept loaded clears the mark at its next start-up.
void WatchForProcessEnd();

inline bool ProcessEnding() {
    return g_ProcessEnding.load();
}

// Calls of the plug-in into the front library under way: the end of the process waits (bounded) for
// them to leave before the front library closes its engines.
inline std::atomic<int> g_FrontLibraryCalls{0};

// One call into the front library; none enters once the process ends.
class FrontLibraryCall {
public:
    FrontLibraryCall() {
        g_FrontLibraryCalls.fetch_add(1);
        m_Entered = !ProcessEnding();
        if (!m_Entered)
            g_FrontLibraryCalls.fetch_sub(1);
    }
    ~FrontLibraryCall() {
        if (m_Entered)
            g_FrontLibraryCalls.fetch_sub(1);
    }
    FrontLibraryCall(const FrontLibraryCall&) = delete;
    FrontLibraryCall& operator=(const FrontLibraryCall&) = delete;
    bool Entered() const { return m_Entered; }

private:
    bool m_Entered = false;
};

} // namespace TolvanPlugin
