#include "MrlShared/MrlHtmlTrace.h"

#include "MrlShared/MrlException.h"

#include "CheckedFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// "</body>\r\n" followed by "</html>\r\n".
constexpr LONGLONG kClosingLength = 18;

const char* const kSkeleton[] = {
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n",
    "<html>\r\n",
    "<head>\r\n",
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n",
    "<title>\r\n",
    "Log\r\n",
    "</title>\r\n",
    "<style type=\"text/css\">\r\n",
    "body{\r\n",
    "font-size:80%;\r\n",
    "font-family:sans-serif;\r\n",
    "}\r\n",
    "</style>",
};

const char* const kScript[] = {
    "<script language=\"javascript\">\r\n",
    "<!--//",
    "var nYpos;\t//position of screen\r\n",
    "var nTop=50;\t//layer position ypos\r\n",
    "var nLeft=50;\t//layer position xpos\r\n",
    "var nTimer;\r\n",
    "function MoveLayer()\r\n{\r\n\tif (document.all)\r\n\t{\r\n\t\tnYPos=document.body.scrollTop;\r\n\t\t"
    "document.getElementById(\"layerSample\").style.right = nLeft;\r\n\t\t"
    "document.getElementById(\"layerSample\").style.top = nYPos+nTop;\r\n\t}\r\n}\r\n",
    "//-->\r\n",
    "</script>\r\n",
};

const char* const kBody[] = {
    "</head>\r\n",
    "<body onLoad=\"MoveLayer()\" onUnload=\"clearTimeout(nTimer)\">\r\n",
    "<div id=\"layerSample\" style=\"width:200px;",
    "height:100px; top:1px; right:50px; position:absolute;",
    "background-color:black; z-index:1; visibility:visible;\"",
    "align=\"center\">t",
    "<select id=\"filtersel\">\r\n",
    "<option value=\"1\">1</option>\r\n",
    "<option value=\"2\">2</option>\r\n",
    "</select>\r\n",
    "</div>\r\n",
    "</body>\r\n",
    "</html>\r\n",
};

const char kMessageCount[] = "<input type=\"hidden\" id=\"MsgCnt\" value=\"%u\"></input>\r\n";

std::mutex g_instanceMutex;

CMrlException* TraceFailure() {
    return new CMrlException("", 0, __LINE__, __FILE__, 0);
}

// The pieces of one entry, in the order they are written.
std::vector<std::string> EntryPieces(const char* stampText, const char* text, const char* colour, int stamp,
                                     int lineBreak, const char* messageCount) {
    std::vector<std::string> pieces;
    pieces.emplace_back("<div>");
    if (stamp == 1)
        pieces.emplace_back(stampText);
    if (colour != nullptr) {
        pieces.emplace_back("<font color=\"");
        pieces.emplace_back(colour);
        pieces.emplace_back("\">");
    }
    pieces.emplace_back(text != nullptr ? text : "");
    if (colour != nullptr)
        pieces.emplace_back("</font>");
    if (lineBreak == 1)
        pieces.emplace_back("<br>");
    pieces.emplace_back("</div>");
    pieces.emplace_back("\r\n");
    pieces.emplace_back(messageCount);
    pieces.emplace_back("</body>\r\n");
    pieces.emplace_back("</html>\r\n");
    return pieces;
}

} // namespace

CMrlHtmlTraceBase::CMrlHtmlTraceBase() : m_bTrace(0), m_ulMaxSize(kMaxTraceSize) {
    std::memset(m_szTracePath, 0, sizeof m_szTracePath);
}

CMrlHtmlTraceBase::~CMrlHtmlTraceBase() = default;

bool CMrlHtmlTraceBase::FileIsSafe() const {
    struct stat info;
    if (lstat(m_szTracePath, &info) != 0)
        return errno == ENOENT;
    return S_ISREG(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

HANDLE CMrlHtmlTraceBase::OpenTraceFile() const {
    // The layer never follows a link in the temporary folder, so the file checked is the file opened.
    if (!FileIsSafe())
        return INVALID_HANDLE_VALUE;
    return CreateFileA(m_szTracePath, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
}

int CMrlHtmlTraceBase::SeekToBodyEnd(HANDLE file, DWORD size) {
    if (size == 0 || SetFilePointer(file, -kClosingLength, nullptr, FILE_END) == INVALID_SET_FILE_POINTER)
        throw TraceFailure();
    return 1;
}

template <class Trace> Trace* CMrlHtmlTraceBase::Instance(Trace*& instance) {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (instance == nullptr)
        instance = new (std::nothrow) Trace;
    return instance;
}

template <class Trace> int CMrlHtmlTraceBase::DropInstance(Trace*& instance) {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    delete instance;
    instance = nullptr;
    return 1;
}

int CMrlHtmlTraceBase::EnableTrace(const char* name, unsigned long maximumSize) {
    std::lock_guard<std::mutex> lock(m_mutex);
    char folder[1024] = "";
    if (GetTempPath(sizeof folder, folder) == 0 || name == nullptr)
        return 0;
    std::snprintf(m_szTracePath, sizeof m_szTracePath, "%s%s", folder, name);
    // A trigger that is a link, a pipe or a device, or someone else's file, switches nothing on.
    if (!FileIsSafe()) {
        const char* why = brm::RefusalOf(m_szTracePath);
        brm::ReportRefusedFile(m_szTracePath, why != nullptr ? why : "not the user's own file");
        return 0;
    }
    m_ulMaxSize = maximumSize != 0 && maximumSize < kMaxTraceSize ? maximumSize : kMaxTraceSize;
    m_bTrace = 1;
    return 1;
}

int CMrlHtmlTraceBase::TraceLog(const char* format, ...) {
    if (!m_bTrace)
        return 1;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return TraceText(text, nullptr, 1, 1);
}

int CMrlHtmlTraceBase::TraceColorLog(const char* colour, const char* format, ...) {
    if (!m_bTrace)
        return 1;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return TraceText(text, colour, 1, 1);
}

int CMrlHtmlTraceBase::StartTable() {
    return TraceText("<table border=\"1\">", nullptr, 0, 0);
}
int CMrlHtmlTraceBase::StartTableRow() {
    return TraceText("<tr>", nullptr, 0, 0);
}
int CMrlHtmlTraceBase::EndTableRow() {
    return TraceText("</tr>", nullptr, 0, 0);
}
int CMrlHtmlTraceBase::EndTable() {
    return TraceText("</table>", nullptr, 0, 1);
}

int CMrlHtmlTraceBase::AddTableData(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const int open = TraceText("<td>", nullptr, 0, 0);
    const int data = TraceText(text, nullptr, 0, 0);
    const int close = TraceText("</td>", nullptr, 0, 0);
    return open == 1 && data == 1 && close == 1 ? 1 : 0;
}

int CMrlHtmlTraceBase::GetTimeAndThreadString(char* buffer) {
    SYSTEMTIME time;
    m_counter.GetTime(&time);
    std::snprintf(buffer, 64, "%04d/%02d/%02d %02d:%02d:%02d.%03d  [%08x]  ", time.wYear, time.wMonth,
                  time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds,
                  GetCurrentThreadId());
    return 1;
}

namespace mrlmocr {

CMrlHtmlTrace* CMrlHtmlTrace::m_pInstance = nullptr;

CMrlHtmlTrace* CMrlHtmlTrace::GetInstance() {
    return Instance(m_pInstance);
}

int CMrlHtmlTrace::DeleteInstance() {
    return DropInstance(m_pInstance);
}

int CMrlHtmlTrace::Write(HANDLE file, const char* piece) {
    if (file == INVALID_HANDLE_VALUE || piece == nullptr)
        return 0;
    DWORD written = 0;
    return WriteFile(file, piece, static_cast<DWORD>(std::strlen(piece)), &written, nullptr) == TRUE ? 1 : 0;
}

int CMrlHtmlTrace::WriteHtmlScript(HANDLE file) {
    for (const char* piece : kScript)
        Write(file, piece);
    return 1;
}

int CMrlHtmlTrace::WriteHtmlBase(HANDLE file) {
    for (const char* piece : kSkeleton)
        Write(file, piece);
    WriteHtmlScript(file);
    for (const char* piece : kBody)
        Write(file, piece);
    return 1;
}

int CMrlHtmlTrace::WriteMessageCount(HANDLE file, unsigned value) {
    char line[128];
    std::snprintf(line, sizeof line, kMessageCount, value);
    return Write(file, line);
}

int CMrlHtmlTrace::TraceText(const char* text, const char* colour, int stamp, int lineBreak) {
    if (!m_bTrace)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    CMrlTakeCritSection section(m_cs);
    HANDLE file = INVALID_HANDLE_VALUE;
    try {
        file = OpenTraceFile();
        if (file == INVALID_HANDLE_VALUE)
            throw TraceFailure();
        const DWORD size = GetFileSize(file, nullptr);
        if (size == INVALID_FILE_SIZE)
            throw TraceFailure();
        if (size == 0) {
            SetFilePointer(file, 0, nullptr, FILE_BEGIN);
            WriteHtmlBase(file);
        }
        char stampText[64];
        GetTimeAndThreadString(stampText);
        char messageCount[128];
        std::snprintf(messageCount, sizeof messageCount, kMessageCount, 0u);
        const std::vector<std::string> pieces =
            EntryPieces(stampText, text, colour, stamp, lineBreak, messageCount);
        unsigned long long grown = 0;
        for (const std::string& piece : pieces)
            grown += piece.size();
        // The entry replaces the closing tags; a file that would pass its maximum is left as it is.
        if (size != 0 && size - kClosingLength + grown > m_ulMaxSize)
            throw TraceFailure();
        SeekToBodyEnd(file, size);
        for (const std::string& piece : pieces)
            Write(file, piece.c_str());
    } catch (CMrlException* e) {
        delete e;
        CloseHandle(file);
        return 0;
    }
    CloseHandle(file);
    return 1;
}

} // namespace mrlmocr

namespace mrlmicr {

CMrlHtmlTrace* CMrlHtmlTrace::m_pInstance = nullptr;

CMrlHtmlTrace* CMrlHtmlTrace::GetInstance() {
    return Instance(m_pInstance);
}

int CMrlHtmlTrace::DeleteInstance() {
    return DropInstance(m_pInstance);
}

// This variant checks what it is given and writes nothing.
int CMrlHtmlTrace::Write(HANDLE file, const char* piece) {
    return file != INVALID_HANDLE_VALUE && piece != nullptr ? 1 : 0;
}

int CMrlHtmlTrace::WriteHtmlScript(HANDLE) {
    return 1;
}

int CMrlHtmlTrace::WriteHtmlBase(HANDLE file) {
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    return 1;
}

int CMrlHtmlTrace::WriteMessageCount(HANDLE, unsigned value) {
    char line[128];
    std::snprintf(line, sizeof line, kMessageCount, value);
    return 1;
}

int CMrlHtmlTrace::TraceText(const char* text, const char*, int, int) {
    if (!m_bTrace)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    CMrlTakeCritSection section(m_cs);
    HANDLE file = INVALID_HANDLE_VALUE;
    try {
        file = OpenTraceFile();
        if (file == INVALID_HANDLE_VALUE)
            throw TraceFailure();
        const DWORD size = GetFileSize(file, nullptr);
        if (size == 0)
            WriteHtmlBase(file);
        SeekToBodyEnd(file, size);
        char stampText[64];
        GetTimeAndThreadString(stampText);
        WriteMessageCount(file, 0);
        Write(file, text);
    } catch (CMrlException* e) {
        delete e;
        CloseHandle(file);
        return 0;
    }
    CloseHandle(file);
    return 1;
}

} // namespace mrlmicr
