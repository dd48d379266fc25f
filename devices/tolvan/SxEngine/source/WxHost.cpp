// Whether the host process is a wx application of its own.

#include <wx/app.h>

namespace SXEngine {

bool HostHasWxApp() { return wxAppConsoleBase::GetInstance() != nullptr; }

} // namespace SXEngine
