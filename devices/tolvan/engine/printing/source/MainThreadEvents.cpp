#include "MainThreadEvents.h"

#include "cmn.h"
#include "cmn_synch.h"

#include <wx/event.h>

#include <atomic>

namespace SXEngine {

namespace {

constexpr const char* kEventsSource = "MyEventHandler";

enum : int { Pending = 0, Running = 1, Finished = 2, Cancelled = 3 };

// Shared by the poster and the handler; the last one to let go deletes it.
struct Request {
    std::function<long long()> job;
    long long result = 0;
    named_sem* done = nullptr;
    std::atomic<int> state{Pending};
    std::atomic<int> references{2};
};

void Release(Request* request) {
    if (request->references.fetch_sub(1) == 1) {
        if (request->done != nullptr)
            cmnSemDelete(nullptr, request->done, CMN_SEM_DELETE);
        delete request;
    }
}

} // namespace

const wxEventType wxEVT_NEW_PRINTER_DATA = wxNewEventType();
const wxEventType wxEVT_APPLY_VIRTUAL_ENDORSEMENT = wxNewEventType();

int NewPrinterDataEventType() { return wxEVT_NEW_PRINTER_DATA; }
int ApplyVirtualEndorsementEventType() { return wxEVT_APPLY_VIRTUAL_ENDORSEMENT; }

class MyEventHandler : public wxEvtHandler {
public:
    // At unload: the base takes the handler off the host's list of handlers with pending events, so
    // that the host never reaches into the unloaded code; the requests still queued were given up by
    // their posters and the queue's reference is the last one.
    ~MyEventHandler() override {
        wxCriticalSectionLocker lock(m_pendingEventsLock);
        if (m_pendingEvents == nullptr)
            return;
        for (wxList::compatibility_iterator node = m_pendingEvents->GetFirst(); node; node = node->GetNext()) {
            auto* event = dynamic_cast<wxCommandEvent*>(static_cast<wxEvent*>(node->GetData()));
            if (event == nullptr || event->GetClientData() == nullptr)
                continue;
            Release(static_cast<Request*>(event->GetClientData()));
            event->SetClientData(nullptr);
        }
    }
    void onNewPrinterData(wxCommandEvent& event) { run(event); }
    void onApplyVirtualEndorsement(wxCommandEvent& event) { run(event); }

private:
    static void run(wxCommandEvent& event) {
        auto* request = static_cast<Request*>(event.GetClientData());
        if (request == nullptr)
            return;
        int expected = Pending;
        if (request->state.compare_exchange_strong(expected, Running)) {
            try {
                request->result = request->job();
            } catch (...) {
                cmnLog(kEventsSource, __LINE__, ERROR, "ERROR: drawing job on the main thread failed");
                request->result = 0;
            }
            request->state.store(Finished);
            cmnSemSignal(request->done);
        }
        Release(request);
    }
    wxDECLARE_EVENT_TABLE();
};

wxBEGIN_EVENT_TABLE(MyEventHandler, wxEvtHandler)
    EVT_COMMAND(wxID_ANY, wxEVT_NEW_PRINTER_DATA, MyEventHandler::onNewPrinterData)
    EVT_COMMAND(wxID_ANY, wxEVT_APPLY_VIRTUAL_ENDORSEMENT, MyEventHandler::onApplyVirtualEndorsement)
wxEND_EVENT_TABLE()

// Made when the library is loaded and destroyed when it is unloaded.
MyEventHandler theEventHandler;

bool RunOnMainThread(MainThreadJob kind, const std::function<long long()>& job, int waitMs, EventLog* log,
                     long long* result) {
    auto logLine = [log](int line, _tagLOG_ERROR_CODE level, const char* text) {
        if (log != nullptr)
            log->addEntry(kEventsSource, line, level, "%s", text);
        else
            cmnLog(kEventsSource, line, level, "%s", text);
    };
    auto* request = new Request;
    request->job = job;
    if (cmnSemCreate(nullptr, 0, CMN_SEM_CREATE, &request->done) != 0 || request->done == nullptr) {
        // Without a semaphore nothing could tell us when the handler is done with the request.
        logLine(__LINE__, ERROR, "cmnSemCreate failed");
        request->done = nullptr;
        delete request;
        return false;
    }
    wxCommandEvent event(kind == MainThreadJob::NewPrinterData ? wxEVT_NEW_PRINTER_DATA
                                                               : wxEVT_APPLY_VIRTUAL_ENDORSEMENT,
                         wxID_ANY);
    event.SetClientData(request);
    theEventHandler.AddPendingEvent(event);
    bool ran = true;
    if (cmnSemTake(request->done, waitMs) != 0) {
        int expected = Pending;
        if (request->state.compare_exchange_strong(expected, Cancelled)) {
            logLine(__LINE__, ERROR, "cmnSemTake failed: the main thread did not take the request in time");
            ran = false;
        } else if (cmnSemTake(request->done, -1) != 0) {
            // The main thread has the job in hand: it ends, so its end is awaited.
            logLine(__LINE__, ERROR, "cmnSemTake failed");
        }
    }
    if (ran && result != nullptr)
        *result = request->result;
    Release(request);
    return ran;
}

} // namespace SXEngine
