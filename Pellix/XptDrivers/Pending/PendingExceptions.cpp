// Stand-in bodies of the driver's exceptions from the plug-in operations until their own file is written: each
// does the least that keeps the driver sound (base operations go to the base, plug-in messages are
// freed, callbacks answer their failure value). Delete this file when the real one arrives.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

using QDR::Thread::PARAM_TYPE;

void ScannerPlugIn_XptDriver::StartedExceptionHandling(std::string, std::string) {}
void ScannerPlugIn_XptDriver::EndedExceptionHandling(std::string) {}
void ScannerPlugIn_XptDriver::OnPluginExceptionStarted(PARAM_TYPE first, PARAM_TYPE) { CleanupMessage(first); }
void ScannerPlugIn_XptDriver::OnPluginExceptionEnded(PARAM_TYPE first, PARAM_TYPE) { CleanupMessage(first); }
void ScannerPlugIn_XptDriver::ReadyToFireOnTransportInExceptionState(const ExceptionInfo& exception) {
    PellixDriverBase::ReadyToFireOnTransportInExceptionState(exception);
}
void ScannerPlugIn_XptDriver::ReadyToFireOnTransportExceptionComplete(const ExceptionInfo& exception) {
    PellixDriverBase::ReadyToFireOnTransportExceptionComplete(exception);
}
