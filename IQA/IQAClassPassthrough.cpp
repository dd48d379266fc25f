// Pass-through commands of the form Name(arguments).

#include "IQAClass.h"

#include "Logging/IQACallLogger.h"
#include "Logging/IQALog.h"
#include "Logging/SharedMemLog.h"

using QDR::CString;

CString CIQAClass::GetMethodNameFromString(const char* command) {
    const CString text(command);
    const int open = text.Find('(');
    return open < 0 ? text : text.Left(open);
}

std::vector<CString> CIQAClass::GetArgumentsFromString(const char* command) {
    std::vector<CString> arguments;
    const CString text(command);
    const int open = text.Find('(');
    if (open < 1)
        return arguments;
    CString rest = text.Mid(open + 1);
    const int close = rest.ReverseFind(')');
    if (close >= 0)
        rest = rest.Left(close);
    for (;;) {
        rest.TrimLeft(" ,)");
        if (rest.IsEmpty())
            break;
        if (rest.GetAt(0) == '"') {
            const int end = rest.Find('"', 1);
            if (end < 0) {
                arguments.push_back(rest.Mid(1));
                break;
            }
            arguments.push_back(rest.Mid(1, end - 1));
            rest = rest.Mid(end + 1);
            continue;
        }
        const int comma = rest.Find(',');
        if (comma < 1) {
            arguments.push_back(rest);
            break;
        }
        CString argument = rest.Left(comma);
        argument.TrimRight();
        arguments.push_back(argument);
        rest = rest.Mid(comma);
    }
    return arguments;
}

CString CIQAClass::CallPassthroughMethod(const char* command) {
    const CString name = GetMethodNameFromString(command);
    const std::vector<CString> arguments = GetArgumentsFromString(command);
    CtrlCallLogger call(m_pLog, "CIQAClass::CallIQAPassthroughMethod(%s)", command ? command : "");
    return CallIQAPassthroughMethod(name, arguments);
}

CString CIQAClass::CallIQAPassthroughMethod(const CString& name, const std::vector<CString>& arguments) {
    if (name.CompareNoCase("DumpLogToFile") == 0) {
        // Read by name, so the ring of any writer can be dumped, also when this engine logs nothing.
        const CString path = arguments.empty() || arguments[0].IsEmpty() ? CString("c:\\IQALog.log") : arguments[0];
        SharedMemLog ring(IQALogRingName().c_str());
        if (!ring.OpenForReading())
            return "ERROR: Couldn't open log";
        if (!ring.DumpLog(path.c_str())) {
            if (ring.LockTimedOut())
                return "ERROR: Couldn't open log";
            if (m_pLog)
                m_pLog->LogMessage("ERROR: Couldn't write file");
            return "ERROR: Couldn't write file";
        }
        return "OK";
    }
    CString text;
    text.Format("Passthrough method \"%s\" is not supported.", name.c_str());
    if (m_pLog)
        m_pLog->LogMethodError("CallPassthroughMethod()", "%s", text.c_str());
    return text;
}
