#include "SimScannerPlugin.h"

#include "PluginLogging.h"
#include "PluginWinApp.h"
#include "Util/PathFinder.h"
#include "Util/XmlFileInfo.h"

#include <cstdlib>
#include <filesystem>

PELLIX_PLUGIN_FILE_LOG()

using QDR::Thread::PARAM_TYPE;

PluginInterface* NewPluginObject() { return new SimScannerPlugin(); }

namespace {

const char SettingsFileName[] = "SimDevice.ini";

std::string Number(int64_t value) { return std::to_string(value); }

} // namespace

SimScannerPlugin::SimScannerPlugin() : PluginBase(Version) {
    AddMessageToMap(UM_OnInitializeDevices, [this](PARAM_TYPE a, PARAM_TYPE b) { OnInitializeDevices(a, b); });
    AddMessageToMap(UM_OnDeviceEvent, [this](PARAM_TYPE a, PARAM_TYPE b) { OnDeviceEvent(a, b); });
}

SimScannerPlugin::~SimScannerPlugin() {
    // The device's thread goes first (it posts to the message thread), then the message thread.
    std::unique_ptr<SimDevice> device;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        device = std::move(m_Device);
    }
    device.reset();
    StopMessageThread();
    // Event messages dropped with the queue still own their events: nothing else holds them.
}

bool SimScannerPlugin::GetPluginDescription(std::string& description) {
    XmlFileInfo document;
    std::string root, path;
    document.AddContainer("/PellixScannerPlugin", root);
    document.AddContainer(root + "/Description", path);
    document.AddValueTranslated(path, "Version", Version, true);
    document.AddValueTranslated(path, "ReleaseDate", "2026.12.17", true);
    document.AddValueTranslated(path, "SupportedDevices", "Simulated check scanner", true);
    document.Write(description);
    return true;
}

std::string SimScannerPlugin::SettingsPath() const {
    // The data folder holds a copy of PluginData; without one, the shipped file beside the bundle.
    std::filesystem::path local = std::filesystem::path(m_LocalDataDirectory) / SettingsFileName;
    std::error_code error;
    if (!m_LocalDataDirectory.empty() && std::filesystem::exists(local, error))
        return local.string();
    std::filesystem::path shipped = QDR::PathFinder::CurrentModulePath().parent_path() / "PluginData" / SettingsFileName;
    return std::filesystem::exists(shipped, error) ? shipped.string() : std::string();
}

void SimScannerPlugin::SetError(const std::string& text) {
    mLog.Log("ERROR: ", text);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_LastError = text;
}

bool SimScannerPlugin::GetErrors(std::string& errors) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    errors = m_LastError;
    return !m_LastError.empty();
}

bool SimScannerPlugin::InitializePlugin(std::string xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, "...");
    bool ok = PluginBase::InitializePlugin(xml);
    if (ok) {
        const std::string path = SettingsPath();
        m_Settings = SimSettings::Read(path);
        mLog.Log("Simulated device settings: ", path.empty() ? std::string("(defaults)") : path);
        for (const std::string& correction : m_Settings.corrections)
            mLog.Log("Warning: ", SettingsFileName, " ", correction);
    }
    if (PellixInterface* host = m_pPellixInterface)
        host->PluginInitializationComplete(!ok);
    return callLog.Return(ok);
}

PluginDeviceAttachedStatus SimScannerPlugin::AreDevicesAttached() { return DeviceStatusAttached; }

bool SimScannerPlugin::InitializeDevices() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    PutMessage(UM_OnInitializeDevices, nullptr, nullptr);
    return callLog.Return(true);
}

void SimScannerPlugin::OnInitializeDevices(PARAM_TYPE, PARAM_TYPE) {
    QDR_CALL_LOGGER(callLog, mLog);
    PellixInterface* host = m_pPellixInterface;
    if (host)
        host->InitializingDevices();
    auto device = std::make_unique<SimDevice>(m_Settings, [this](SimEvent event) {
        PutMessage(UM_OnDeviceEvent, nullptr, reinterpret_cast<PARAM_TYPE>(new SimEvent(std::move(event))));
    });
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Device = std::move(device);
    }
    ChangeDeviceState(DeviceId, DeviceState_Connected);
    if (host) {
        host->DeviceConnected(DeviceId);
        host->DevicesInitialized();
    }
}

bool SimScannerPlugin::ShutdownDevices() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Device)
        m_Device->StopFeeding();
    return callLog.Return(true);
}

bool SimScannerPlugin::ShutdownPlugin() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    m_PluginShuttingDown = true;
    // The device first: its transport thread ends, after which nothing new is posted.
    std::unique_ptr<SimDevice> device;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        device = std::move(m_Device);
    }
    device.reset();
    return callLog.Return(PluginBase::ShutdownPlugin());
}

bool SimScannerPlugin::GetDeviceConfiguration(std::string, std::string& xml) {
    XmlFileInfo document;
    std::string root, general, hopper, micr;
    document.AddContainer("/DeviceConfiguration", root);
    document.AddContainer(root + "/General", general);
    const std::pair<const char*, std::string> values[] = {
        {"Make", "Pellix"},
        {"Model", m_Settings.model},
        {"SerialNumber", m_Settings.serialNumber},
        {"NativeAPI", "SimScanner"},
        {"NativeAPIVersion", Version},
        {"FirmwareVersion", "SIM-1.0"},
        {"MainHopperPresent", "true"},
        {"DoubleDocDetectionPresent", "true"},
        {"PocketCount", Number(m_Settings.pocketCount)},
        {"HardwareRejectPocket", Number(m_Settings.rejectPocket)},
        {"HardwareDefaultPocket", Number(m_Settings.rejectPocket == 1 ? 2 : 1)},
        {"MicrReaderCount", "1"},
        {"FrontImagesPerDoc", "2"},
        {"RearImagesPerDoc", "2"},
        // Images reach the pocket decision only when the options ask for them before it.
        {"ImagesAvailableDuringOutputEvent", "MustEnable"},
        {"ImagesAvailableDuringPocketEvent", "true"},
        {"TransportSpeed", Number(m_Settings.feedIntervalMs > 0 ? 60000 / (m_Settings.feedIntervalMs + 40) : 1500)},
    };
    for (const auto& [name, value] : values)
        document.AddValueTranslated(general, name, value, true);
    document.AddContainer(root + "/MainHopper", hopper);
    document.AddValueTranslated(hopper, "HopperType", "MultipleItems", true);
    document.AddValueTranslated(hopper, "FeederLimit", Number(m_Settings.itemsInHopper), true);
    document.AddContainer(root + "/MicrReader1", micr);
    document.AddValueTranslated(micr, "Font", "E13B", true);
    // The cameras, front and rear: image 1 bitonal, image 2 greyscale at half resolution.
    for (const auto& [element, resolution] : {std::pair{"BitonalImages", "200"}, std::pair{"GrayscaleImages", "100"}}) {
        std::string camera;
        document.AddContainer(root + "/" + element, camera);
        document.AddValueTranslated(camera, "Locations", "Upstream", true);
        document.AddValueTranslated(camera, "Resolutions", resolution, true);
    }
    xml.clear();
    document.Write(xml);
    return true;
}

bool SimScannerPlugin::GetUniqueOptionsSupported(std::string, std::string& xml) {
    XmlFileInfo document;
    std::string root;
    document.AddContainer("/UniqueOptions", root);
    xml.clear();
    document.Write(xml);
    return true;
}

bool SimScannerPlugin::PrepareToChangeOptions(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    PluginBase::PrepareToChangeOptions(deviceId);
    ChangeDeviceState(deviceId, DeviceState_ReadyToChangeOptions);
    if (PellixInterface* host = m_pPellixInterface)
        host->ReadyToChangeOptions(deviceId);
    return callLog.Return(true);
}

bool SimScannerPlugin::EnableOptions(std::string deviceId, std::string genericXml, std::string driverXml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, "...", "...");
    if (!PluginBase::EnableOptions(deviceId, genericXml, driverXml))
        return callLog.Return(false);
    ChangeDeviceState(deviceId, DeviceState_EnablingOptions);
    if (PellixInterface* host = m_pPellixInterface)
        host->OptionsEnabled(deviceId);
    // The device is ready again: idle, told to the core on the message thread.
    PostDeviceIsIdle(deviceId);
    return callLog.Return(true);
}

bool SimScannerPlugin::StartFeeding(std::string deviceId, PellixFeedSources feedSource, int numberOfItems) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, static_cast<int32_t>(feedSource), numberOfItems);
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Device || !m_Device->Connected()) {
        mLog.Log("ERROR: StartFeeding without a connected device");
        return callLog.Return(false);
    }
    if (m_Device->Jammed() || m_HandlingException) {
        mLog.Log("ERROR: StartFeeding while an exception is being handled");
        return callLog.Return(false);
    }
    if (m_Feeding) {
        // The run under way goes on and still reports its own stop.
        mLog.Log("ERROR: StartFeeding while feeding");
        return callLog.Return(false);
    }
    ChangeDeviceState(deviceId, DeviceState_Feeding);
    PluginBase::StartFeeding(deviceId, feedSource, numberOfItems);
    const SimDevice::Cameras cameras{m_NeedFrontImage1, m_NeedFrontImage2, m_NeedRearImage1, m_NeedRearImage2};
    if (!m_Device->StartFeeding(numberOfItems > 0 ? numberOfItems : 0, m_ImagesNeededToMakePocketDecision, cameras)) {
        m_Feeding = false;
        ChangeDeviceState(deviceId, DeviceState_Idle);
        return callLog.Return(false);
    }
    return callLog.Return(true);
}

bool SimScannerPlugin::StopFeeding(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Device)
        m_Device->StopFeeding();
    return callLog.Return(true);
}

bool SimScannerPlugin::ProcessItem(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, "...");
    XmlFileInfo document;
    document.Read(xml);
    const int32_t item = std::atoi(document.GetValue("/ItemProcessInstructions/ItemNumber", true).c_str());
    const int32_t pocket = std::atoi(document.GetValue("/ItemProcessInstructions/TargetLogicalPocket", true).c_str());
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_CheckQueue.SetPocket(item, pocket, 0);
    if (m_Device)
        m_Device->SetPocket(item, pocket);
    return callLog.Return(true);
}

bool SimScannerPlugin::ExceptionProcessing(std::string deviceId, bool& handled, std::string& xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    ChangeDeviceState(deviceId, DeviceState_HandlingException);
    PluginBase::ExceptionProcessing(deviceId, handled, xml);
    return callLog.Return(true);
}

bool SimScannerPlugin::ExceptionProcessed(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    if (!m_HandlingException.exchange(false))
        return callLog.Return(true);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Device)
            m_Device->Recover();
    }
    // The stopped document went back to the hopper: feeding ends, to be started again.
    if (PellixInterface* host = m_pPellixInterface)
        host->EndedExceptionHandling(deviceId);
    FeedingStopped(deviceId, ExceptionDetected);
    return callLog.Return(true);
}

bool SimScannerPlugin::ItemCompleted(std::string deviceId, int itemId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, itemId);
    std::lock_guard<std::mutex> lock(m_Mutex);
    return callLog.Return(m_CheckQueue.Dequeue(itemId, 0));
}

void SimScannerPlugin::SendImage(int32_t document, const SimImages::Bytes& bytes, PellixSides side,
                                 PellixImageColorTypes type) {
    PellixInterface* host = m_pPellixInterface;
    if (host == nullptr)
        return;
    if (bytes.empty()) {
        SetError("image of document " + Number(document) + " could not be made");
        return;
    }
    host->NewImage(DeviceId, const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                   CreateNewImageXmlString(Number(document), side, type));
}

void SimScannerPlugin::OnDeviceEvent(PARAM_TYPE, PARAM_TYPE param) {
    std::unique_ptr<SimEvent> event(reinterpret_cast<SimEvent*>(param));
    if (!event)
        return;
    QDR_CALL_LOGGER(callLog, mLog, static_cast<int32_t>(event->kind), event->document);
    PellixInterface* host = m_pPellixInterface;
    const std::string item = Number(event->document);
    switch (event->kind) {
    case SimEvent::NewDocument: {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_CheckQueue.Add(event->document, true, false, 0);
        }
        ++m_ItemsFed;
        ++m_ItemsInProcess;
        if (host)
            host->NewItem(DeviceId, event->document);
        break;
    }
    case SimEvent::CodeLine: {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_CheckQueue.SetMICR(event->document, 1, event->codeLine, 1, 0);
        }
        XmlFileInfo document;
        std::string path;
        document.AddContainer("/ItemUpstreamData", path);
        document.AddValueTranslated(path, "ItemNumber", item, true);
        document.AddValueTranslated(path, "MICR1", event->codeLine, true);
        std::string xml;
        document.Write(xml);
        if (host)
            host->EndOfUpstreamData(DeviceId, xml);
        break;
    }
    case SimEvent::Images:
        if (m_NeedFrontImage1)
            SendImage(event->document, event->frontBitonal, TransportFront, ImageColorTypeBitonal);
        if (m_NeedFrontImage2)
            SendImage(event->document, event->frontGrey, TransportFront, ImageColorTypeGrayscale);
        if (m_NeedRearImage1)
            SendImage(event->document, event->rearBitonal, TransportRear, ImageColorTypeBitonal);
        if (m_NeedRearImage2)
            SendImage(event->document, event->rearGrey, TransportRear, ImageColorTypeGrayscale);
        break;
    case SimEvent::InPocket: {
        std::string codeLine;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            codeLine = m_CheckQueue.GetMICR(event->document, 1, 1, 0);
            m_CheckQueue.SetWaitingForDriver(event->document, false, 0);
        }
        --m_ItemsInProcess;
        XmlFileInfo document;
        std::string path;
        document.AddContainer("/ItemFinishedData", path);
        document.AddValueTranslated(path, "ItemNumber", item, true);
        document.AddValueTranslated(path, "MICR1", codeLine, true);
        document.AddValueTranslated(path, "ItemState", "PellixItemInPocket", true);
        document.AddValueTranslated(path, "ItemState#", "2", true);
        document.AddValueTranslated(path, "FinalPhysicalPocket", Number(event->pocket), true);
        std::string xml;
        document.Write(xml);
        if (host)
            host->ItemFinished(DeviceId, xml);
        break;
    }
    case SimEvent::Jam:
    case SimEvent::DoubleFeed:
        HandleException(*event);
        break;
    case SimEvent::HopperEmpty:
        FeedingStopped(DeviceId, MainHopperEmpty);
        break;
    case SimEvent::Stopped:
        FeedingStopped(DeviceId, event->countReached ? FeedRequestFinished : FeedStopRequested);
        break;
    case SimEvent::Disconnected:
        m_Feeding = false;
        ChangeDeviceState(DeviceId, DeviceState_Disconnected);
        if (host && !m_PluginShuttingDown)
            host->DeviceDisconnected(DeviceId);
        break;
    }
}

void SimScannerPlugin::HandleException(const SimEvent& event) {
    const bool jam = event.kind == SimEvent::Jam;
    const PellixExceptionTypes type = jam ? TransportExceptionJam : TransportExceptionDoubleFeed;
    const PellixExceptionDevices device = jam ? TransportExceptionDeviceTransport : TransportExceptionDeviceMainHopper;
    m_HandlingException = true;
    ChangeDeviceState(DeviceId, DeviceState_HandlingException);

    XmlFileInfo document;
    std::string root, oem;
    document.AddContainer("/Exception", root);
    document.AddValueTranslated(root, "Severity", "1", true);
    document.AddValueTranslated(root, "Type", PellixExceptionTypesToString(type), true);
    document.AddValueTranslated(root, "Type#", Number(type), true);
    document.AddValueTranslated(root, "Device", PellixExceptionDevicesToString(device), true);
    document.AddValueTranslated(root, "Device#", Number(device), true);
    document.AddValueTranslated(root, "Description",
                                jam ? "The transport is jammed at document " + Number(event.document)
                                    : "Two documents were fed together at document " + Number(event.document),
                                true);
    document.AddValueTranslated(root, "Instructions", "Clear the track and put the documents back in the hopper", true);
    document.AddContainer(root + "/OEM_Error", oem);
    document.AddValueTranslated(oem, "Name", jam ? "SIM_JAM" : "SIM_DOUBLE_FEED", true);
    document.AddValueTranslated(oem, "Number", jam ? "1" : "2", true);
    std::string xml;
    document.Write(xml);
    if (PellixInterface* host = m_pPellixInterface)
        host->StartedExceptionHandling(DeviceId, xml);
}
