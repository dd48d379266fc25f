#include "cmn_gui.h"

#include "cmn.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/gdicmn.h>
#include <wx/init.h>
#include <wx/log.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace {

enum class WxState { Stopped, Toolkit, BaseOnly, Host };

std::mutex gWxLock;
WxState gWxState = WxState::Stopped;
std::atomic<bool> gDrawingAvailable{false};

// The engine's own application object when it starts the toolkit itself.
class EngineApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

bool DisplayNamed() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// Starts wx with the engine's application object, which brings up the GUI toolkit; false (and no
// application object left) when the toolkit cannot reach a display.
bool StartToolkit() {
    static char programName[] = "wxScryonAPI";
    static char* arguments[] = {programName, nullptr};
    int count = 1;
    wxApp::SetInstance(new EngineApp);
    return wxEntryStart(count, arguments);
}

} // namespace

namespace {

// wx takes the thread that initialises it for its main thread and must be released on it: the
// engine's own start and release run on one thread of their own, which lives in between.
class WxOwner {
public:
    // A process that ends with wx still started (the engine never torn down): the owner thread ends
    // without releasing wx, which other threads may still be drawing with; the process takes the rest.
    ~WxOwner() {
        std::lock_guard<std::mutex> lock(gWxLock);
        if (gWxState != WxState::Host)
            gWxState = WxState::Stopped;
        gDrawingAvailable = false;
        Release([] {});
    }

    // Runs `start` on the owner thread; the thread stays only when it answers true.
    bool Start(const std::function<bool()>& start) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Started = m_Done = m_Release = false;
        m_Thread = std::thread([this, start] {
            const bool ok = start();
            std::unique_lock<std::mutex> own(m_Mutex);
            m_Started = ok;
            m_Done = true;
            m_Changed.notify_all();
            if (!ok)
                return;
            m_Changed.wait(own, [this] { return m_Release; });
            const std::function<void()> release = m_ReleaseStep;
            own.unlock();
            release();
        });
        m_Changed.wait(lock, [this] { return m_Done; });
        const bool ok = m_Started;
        lock.unlock();
        if (!ok)
            m_Thread.join();
        return ok;
    }

    // Runs `release` on the owner thread and waits for it to end.
    void Release(const std::function<void()>& release) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_ReleaseStep = release;
            m_Release = true;
            m_Changed.notify_all();
        }
        if (m_Thread.joinable())
            m_Thread.join();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::thread m_Thread;
    bool m_Started = false;
    bool m_Done = false;
    bool m_Release = false;
    std::function<void()> m_ReleaseStep;
};

WxOwner gWxOwner;

bool StartOwnWx();

} // namespace

int cmnWxWidgetsStart() {
    std::lock_guard<std::mutex> lock(gWxLock);
    if (gWxState != WxState::Stopped)
        return 1;
    if (wxAppConsoleBase::GetInstance() != nullptr) {
        // The host is a wx application: its toolkit and its application name stay as they are. A
        // console one never brought the GUI toolkit up, and drawing there would end the process.
        gWxState = WxState::Host;
        gDrawingAvailable = wxAppConsoleBase::GetInstance()->IsGUI();
        return 1;
    }
    return gWxOwner.Start(StartOwnWx) ? 1 : 0;
}

namespace {

bool StartOwnWx() {
    bool toolkit = false;
    {
        wxLogNull quiet; // wx's own complaints about a missing display go nowhere; ours is logged below
        if (DisplayNamed()) {
            toolkit = StartToolkit();
            // A toolkit that did not come up may have made the stock lists before it gave up.
            if (!toolkit) {
                wxDeleteStockLists();
                delete wxTheColourDatabase;
                wxTheColourDatabase = nullptr;
            }
        }
        if (!toolkit && !wxInitialize()) {
            cmnLog(__FILE__, __LINE__, ERROR, "wxInitialize failed");
            return false;
        }
    }
    if (wxAppConsoleBase::GetInstance() == nullptr) {
        cmnLog(__FILE__, __LINE__, ERROR, "wxTheApp object not created");
        if (toolkit)
            wxEntryCleanup();
        else
            wxUninitialize();
        return false;
    }
    cmnLog(__FILE__, __LINE__, MESS, "wxInitialize() successfully executed...");
    // With the toolkit up, the application object has made the stock lists and handlers itself.
    if (!toolkit)
        wxInitializeStockLists();
    cmnLog(__FILE__, __LINE__, MESS, "wxInitializeStockLists() executed...");
    if (!toolkit)
        wxBitmap::InitStandardHandlers();
    cmnLog(__FILE__, __LINE__, MESS, "wxBitmap::InitStandardHandlers executed...");
    wxAppConsoleBase::GetInstance()->SetAppName("wxScryonAPI");
    cmnLog(__FILE__, __LINE__, MESS, "I've marked the name of the current wx (dummy) application as \"%s\"",
           "wxScryonAPI");
    if (!toolkit)
        cmnLog(__FILE__, __LINE__, ERROR,
               "cmnWxWidgetsStart: no display, the GUI toolkit is not started: drawing and fonts are "
               "unavailable");
    gWxState = toolkit ? WxState::Toolkit : WxState::BaseOnly;
    gDrawingAvailable = toolkit;
    cmnLog(__FILE__, __LINE__, MESS, "wxWidgets initialization is know complete");
    return true;
}

} // namespace

void cmnWxWidgetsStop() {
    std::lock_guard<std::mutex> lock(gWxLock);
    if (gWxState == WxState::Stopped)
        return;
    WxState state = gWxState;
    gWxState = WxState::Stopped;
    gDrawingAvailable = false;
    if (state == WxState::Host)
        return; // nothing of the host's is ours to release
    cmnLog(__FILE__, __LINE__, MESS, "Releasing all wxWidgets resources...");
    gWxOwner.Release([state] {
        if (state == WxState::BaseOnly) {
            wxBitmapBase::CleanUpHandlers();
            wxDeleteStockLists();
            wxUninitialize();
        } else {
            // The application object releases its handlers and stock lists itself.
            wxEntryCleanup();
        }
    });
    cmnLog(__FILE__, __LINE__, MESS, "wxWidgets resources released");
}

int cmnWxDrawingAvailable() {
    return gDrawingAvailable.load() ? 1 : 0;
}
