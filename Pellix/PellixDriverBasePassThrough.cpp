// Pass-through properties and methods. Placeholder bodies: every name is answered as not supported
// until the call-text handling is built here.

#include "PellixDriverBase.h"

namespace {

std::string NotSupported(const std::string &method, bool *notSupported) {
    if (notSupported)
        *notSupported = true;
    return "Passthrough property/method \"" + method + "\" is not supported.";
}

} // namespace

std::string PellixDriverBase::GetPassthroughProperty(std::string name) {
    return NotSupported(name, nullptr);
}

bool PellixDriverBase::SetPassthroughProperty(std::string, std::string) {
    return false;
}

std::string PellixDriverBase::CallPassthroughMethod(std::string callText, bool *notSupported) {
    return NotSupported(callText, notSupported);
}

std::string PellixDriverBase::CallPassthroughMethod(std::string &method, std::vector<std::string> &,
                                                    bool *notSupported) {
    return NotSupported(method, notSupported);
}

std::string PellixDriverBase::GetMethodNameFromString(const std::string &callText) {
    return callText.substr(0, callText.find('('));
}

bool PellixDriverBase::IsInternalPassthroughCall(const std::string &) {
    return false;
}

std::string PellixDriverBase::OnInternalPassthroughCall(const std::string &method,
                                                        std::vector<std::string> &) {
    return NotSupported(method, nullptr);
}

bool PellixDriverBase::ShouldCancelPassThroughEventHandling(const char *, const char *, ...) {
    return false;
}
