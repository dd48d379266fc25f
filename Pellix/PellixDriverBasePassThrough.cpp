// Pass-through: named properties and methods that have no export of their own. A property read or
// write becomes a method call; the call text is split into a method name and its arguments; the
// core's two internal methods are answered here, and every other name goes to the name-and-list
// form, which the plug-in host overrides. Everything runs on the caller's thread.

#include "PellixDriverBase.h"

#include "IniFile/IniFile.h"
#include "PellixEventManager.h"
#include "Util/stdString.h"

#include <climits>
#include <cstdarg>
#include <cstdlib>

using QDR::StringFormat::str_obj;
using QDR::Util::stdString::equalToNoCase;
using QDR::Util::stdString::startsWith;
using QDR::Util::stdString::trimWhite;

namespace {

const char* const UsageText = "USAGE ERROR: Incorrect number of arguments passed.";
// What an internal method that did its work answers.
const char* const InternalDoneText = "OK";
const char* const ExceptionHandlingMethod = "EnablePellixExceptionHandling";
const char* const SuppressDialogsMethod = "SuppressAllDlgs";

// The access code of "SuppressAllDlgs" is a setting in the core's ini (Pellix.ini); an empty
// value switches the method off. It is never logged.
const char* const AccessCodeSection = "PassThrough";
const char* const AccessCodeKey = "SuppressAllDlgsAccessCode";
const char* const DefaultAccessCode = "KMW47RTZ83HUN";

std::string AccessCode() {
    QDR::IniFile::IniFile ini(PellixLoggingSettings::Read().iniPath);
    return ini.GetString(AccessCodeSection, AccessCodeKey, DefaultAccessCode);
}

// Read like atoi (leading blanks, a sign, the leading digits; 0 without digits), held to the range
// of the 32-bit counters.
long ReadCounter(const std::string& text) {
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<long>(value);
}

// The text after the first "(", cut before the last ")" that follows it; the whole rest when none
// follows; empty without a "(".
std::string ArgumentText(const std::string& callText) {
    size_t open = callText.find('(');
    if (open == std::string::npos)
        return {};
    std::string rest = callText.substr(open + 1);
    size_t close = rest.rfind(')');
    return close == std::string::npos ? rest : rest.substr(0, close);
}

// Blanks, commas and ")" lie between arguments. A double-quoted argument keeps everything up to
// the closing quote; an unclosed quote takes the whole rest. An unquoted argument runs to the next
// comma and loses its trailing blanks. There is no escape character.
std::vector<std::string> SplitArguments(const std::string& text) {
    std::vector<std::string> arguments;
    const size_t n = text.size();
    size_t i = 0;
    while (true) {
        while (i < n && (text[i] == ' ' || text[i] == ',' || text[i] == ')'))
            ++i;
        if (i >= n)
            break;
        std::string argument;
        if (text[i] == '"') {
            size_t close = text.find('"', i + 1);
            if (close != std::string::npos) {
                argument = text.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                while (i < n && text[i] == '"')
                    ++i;
                argument = text.substr(i);
                i = n;
            }
        } else {
            size_t comma = text.find(',', i);
            size_t end = comma == std::string::npos ? n : comma;
            argument = text.substr(i, end - i);
            i = comma == std::string::npos ? n : comma + 1;
            while (!argument.empty() && argument.back() == ' ')
                argument.pop_back();
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::string NotSupportedText(const std::string& method) {
    return "Passthrough property/method \"" + method + "\" is not supported.";
}

} // namespace

std::string PellixDriverBase::GetPassthroughProperty(std::string name) {
    QDR_CALL_LOGGER(call, Log(), name);
    if (!startsWith(name, "Get"))
        name = "Get" + name;
    return CallPassthroughMethod(name, nullptr);
}

bool PellixDriverBase::SetPassthroughProperty(std::string name, std::string value) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), name, value);
    if (!startsWith(name, "Set"))
        name = "Set" + name;
    std::string callText;
    size_t open = name.find('(');
    if (open == std::string::npos) {
        callText = name + "(" + value + ")";
    } else {
        // The value becomes the last argument of the name's own list. A list without its ")" is
        // taken as if the ")" stood at the end.
        size_t close = name.rfind(')');
        callText = close != std::string::npos && close > open ? name.substr(0, close) : name;
        callText += callText.back() == '(' ? value + ")" : "," + value + ")";
    }
    bool notSupported = false;
    std::string answer = CallPassthroughMethod(callText, &notSupported);
    return call.Return(!notSupported && answer != "0");
}

std::string PellixDriverBase::CallPassthroughMethod(std::string callText, bool* notSupported) {
    std::string method = GetMethodNameFromString(callText);
    bool internal = IsInternalPassthroughCall(method);
    // The arguments of an internal method (the access code among them) never reach the log.
    QDR_CALL_LOGGER(call, Log(), internal ? std::string("IPT") : callText);
    std::vector<std::string> arguments = SplitArguments(ArgumentText(callText));
    if (internal)
        return OnInternalPassthroughCall(method, arguments);
    return CallPassthroughMethod(method, arguments, notSupported);
}

std::string PellixDriverBase::CallPassthroughMethod(std::string& method, std::vector<std::string>& arguments,
                                                    bool* notSupported) {
    QDR_CALL_LOGGER(call, Log(), method);
    if (method == "SetPageCount") {
        auto lock = LockItems();
        if (m_FixedEndorsementManager.GetManufacturerEndorsementParseTypeEnabled(
                FixedEndorsementManager::MorrowPageCountNotation)) {
            std::string first = arguments.empty() ? std::string() : arguments.front();
            if (first.empty())
                return "Error";
            m_FixedEndorsementManager.SetItemNumber(ReadCounter(first));
            return "MSD_OK";
        }
    }
    std::string answer = NotSupportedText(method);
    Log().Log("ERROR: CallPassthroughMethod()", answer);
    if (notSupported)
        *notSupported = true;
    return answer;
}

std::string PellixDriverBase::GetMethodNameFromString(const std::string& callText) {
    return trimWhite(callText.substr(0, callText.find('(')));
}

bool PellixDriverBase::IsInternalPassthroughCall(const std::string& method) {
    return equalToNoCase(method, ExceptionHandlingMethod) || equalToNoCase(method, SuppressDialogsMethod);
}

std::string PellixDriverBase::OnInternalPassthroughCall(const std::string& method,
                                                        std::vector<std::string>& arguments) {
    QDR_CALL_LOGGER(call, Log(), method, "...");
    if (equalToNoCase(method, ExceptionHandlingMethod)) {
        if (arguments.size() != 1) {
            Log().Log("ERROR: ", UsageText);
            return UsageText;
        }
        bool enable = equalToNoCase(arguments.front(), "true");
        m_bExceptionHandlingDisabledByApp.store(!enable);
        SetExceptionHandlingEnabled(enable);
        return InternalDoneText;
    }
    if (equalToNoCase(method, SuppressDialogsMethod)) {
        // A wrong code and a missing one get the same answer.
        const std::string code = AccessCode();
        if (arguments.empty() || arguments.front().empty() || code.empty() ||
            !equalToNoCase(arguments.front(), code)) {
            Log().Log("ERROR: ", UsageText);
            return UsageText;
        }
        m_bSuppressAllDialogs.store(true);
        m_bExceptionHandlingDisabledByApp.store(true);
        SetExceptionHandlingEnabled(false);
        return InternalDoneText;
    }
    return NotSupportedText(method);
}

bool PellixDriverBase::ShouldCancelPassThroughEventHandling(const char* eventName, const char* format, ...) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(eventName), "...");
    std::string arguments;
    if (format) {
        va_list list;
        va_start(list, format);
        arguments = QDR::Util::stdString::typeUnsafe::FormatV(format, list);
        va_end(list);
    }
    // The manager writes the answer here only while this call still waits for it: an event that
    // is postponed behind a running handler answers into its own record.
    bool skip = false;
    if (PellixEventManager* manager = EventManager())
        manager->QueueOnTransportPassThroughEvent(eventName, arguments.c_str(), &skip);
    return call.Return(skip);
}
