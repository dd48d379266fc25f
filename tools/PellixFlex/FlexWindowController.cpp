#include "FlexWindowController.h"

#include "EventHandOff.h"
#include "Util/HomeFolder.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace QDR::Flex {

FlexWindowController *globalMainWindow = nullptr;

const char *NameOf(Button button) {
    switch (button) {
    case Button::StartUpBtn:
        return "StartUpBtn";
    case Button::ShutDownBtn:
        return "ShutDownBtn";
    case Button::EnableOptionsBtn:
        return "EnableOptionsBtn";
    case Button::StartFeedingBtn:
        return "StartFeedingBtn";
    case Button::StopFeeding:
        return "StopFeeding";
    case Button::PrepareToChangeOptionsBtn:
        return "PrepareToChangeOptionsBtn";
    }
    return "";
}

const char *NameOf(Radio radio) {
    switch (radio) {
    case Radio::MainHopperBtn:
        return "MainHopperBtn";
    case Radio::ManualDropBtn:
        return "ManualDropBtn";
    case Radio::CardScanBtn:
        return "CardScanBtn";
    }
    return "";
}

const char *NameOf(ImageView view) {
    switch (view) {
    case ImageView::ImageFrontBitonal:
        return "ImageFrontBitonal";
    case ImageView::ImageRearBitonal:
        return "ImageRearBitonal";
    case ImageView::ImageFrontGrayscale:
        return "ImageFrontGrayscale";
    case ImageView::ImageRearGrayscale:
        return "ImageRearGrayscale";
    case ImageView::ImageFrontColor:
        return "ImageFrontColor";
    case ImageView::ImageRearColor:
        return "ImageRearColor";
    }
    return "";
}

void globalPellixCallBack(long event, unsigned long param) {
    try {
        EventHandOff::Instance().Deliver(static_cast<int64_t>(event), static_cast<uint64_t>(param));
    } catch (...) {
        // Nothing may reach the core's thread.
    }
}

FlexWindowController::FlexWindowController(FlexView &view, QDR::Tools::UiPrompts &prompts, std::ostream &log,
                                           std::function<void()> postToMainThread, const char *folder)
    : m_View(view), m_Prompts(prompts) {
    globalMainWindow = this;
    m_Pellix = folder != nullptr ? std::make_unique<PellixDllClass>(folder, log)
                                 : std::make_unique<PellixDllClass>(log);
    PellixDllClass *binding = m_Pellix.get();
    EventHandOff::Instance().Attach(
        [](int64_t event, uint64_t param) {
            if (globalMainWindow != nullptr)
                globalMainWindow->PellixCallBack(event, param);
        },
        std::move(postToMainThread), [binding](const std::string &line) { binding->LogLine(line.c_str()); });
    m_Pellix->SetMsgHandler(&globalPellixCallBack);
    m_FeedType = 0;
}

FlexWindowController::~FlexWindowController() {
    if (m_Pellix)
        windowWillClose();
    if (globalMainWindow == this)
        globalMainWindow = nullptr;
}

void FlexWindowController::awakeFromNib() {
    DisableAllBtns();
    m_View.SetButtonEnabled(Button::StartUpBtn, true);
}

void FlexWindowController::StartUpPellix() {
    if (m_Pellix)
        m_Pellix->StartUp();
}

void FlexWindowController::EnableOptionsPellix() {
    if (m_Pellix)
        m_Pellix->EnableOptions();
}

void FlexWindowController::StartFeedingPellix() {
    if (!m_Pellix)
        return;
    const std::string endorsement = m_View.EndorseText();
    m_Pellix->SetFixedEndorseText(1, 1, endorsement.c_str());
    m_Pellix->StartFeeding(m_FeedType, FeedCount(m_View.FeedCountText()));
}

void FlexWindowController::StopFeedingPellix() {
    if (m_Pellix)
        m_Pellix->StopFeeding();
}

void FlexWindowController::PrepareToChangeOptions() {
    if (m_Pellix)
        m_Pellix->PrepareToChangeOptions();
}

void FlexWindowController::ShutDownPellix() {
    if (m_Pellix)
        m_Pellix->ShutDown();
}

void FlexWindowController::FeedType() {
    if (m_View.RadioIsOn(Radio::MainHopperBtn))
        m_FeedType = 0;
    else if (m_View.RadioIsOn(Radio::ManualDropBtn))
        m_FeedType = 2;
    else if (m_View.RadioIsOn(Radio::CardScanBtn))
        m_FeedType = 3;
}

void FlexWindowController::PellixCallBack(int64_t event, uint64_t param) {
    switch (event) {
    case EvNewState:
        CBPellixNewState();
        break;
    case EvInExceptionState:
        CBPellixInExceptionState();
        break;
    case EvSetItemOutput:
        CBPellixSetItemOutput();
        break;
    case EvItemInPocket:
        CBPellixItemInPocket(param);
        break;
    case EvReadyToSetEndorsement:
        CBPellixReadyToSetEndorsement(static_cast<long>(static_cast<int32_t>(param & 0xFFFFFFFFu)));
        break;
    default:
        break;
    }
}

void FlexWindowController::CBPellixNewState() {
    if (!m_Pellix)
        return;
    m_View.SetStateDisplay(m_Pellix->GetStateString());
    UpdateStateForAllBtns();
}

void FlexWindowController::CBPellixItemInPocket(uint64_t itemId) {
    if (!m_Pellix)
        return;
    PellixDllClass &px = *m_Pellix;
    px.IQAAnyTestFailed();
    for (long test = 1; test <= 14; ++test) {
        for (long side = 0; side <= 1; ++side) {
            for (long colourType = 0; colourType <= 1; ++colourType) {
                if (px.IQAGetTestResultValue(side, colourType, test, 1) != 1)
                    continue;
                const std::string message =
                    side == 0
                        ? std::string("Front  defect present.")
                        : "Rear " + px.IQAGetTestFailureText(side, colourType, test, 1) + " defect present.";
                px.WriteLogDebugMessage(message.c_str());
            }
        }
    }
    m_View.SetMicrDisplay(px.GetMicrText(1));
    m_View.SetOcrDisplay(px.GetOcrText(1));
    m_View.ScaleImagesProportionally();
    SetImageDisplay(ImageView::ImageFrontBitonal, 0, 0);
    SetImageDisplay(ImageView::ImageRearBitonal, 1, 0);
    SetImageDisplay(ImageView::ImageFrontGrayscale, 0, 1);
    SetImageDisplay(ImageView::ImageRearGrayscale, 1, 1);
    SetImageDisplay(ImageView::ImageFrontColor, 0, 2);
    SetImageDisplay(ImageView::ImageRearColor, 1, 2);

    const std::string folder = ImageFolder();
    // The folder holds cheque images: its owner's alone. One that exists is left as it is.
    if (mkdir(folder.c_str(), 0700) == 0)
        chmod(folder.c_str(), 0700);
    const long order[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {0, 3}};
    for (const auto &[side, colourType] : order)
        SaveImageID(itemId, side, colourType, folder);
}

void FlexWindowController::CBPellixReadyToSetEndorsement(long mode) {
    if (!m_Pellix)
        return;
    const std::string text = EndorsePrefix(mode) + m_View.EndorseText();
    m_Pellix->SetFixedEndorseText(1, 1, text.c_str());
}

bool FlexWindowController::SetImageDisplay(ImageView view, long side, long colourType) {
    if (!m_Pellix)
        return false;
    const void *address = m_Pellix->GetImageAddress(side, colourType);
    const long count = m_Pellix->GetImageByteCount(side, colourType);
    if (address == nullptr || count <= 0)
        return false;
    const auto *bytes = static_cast<const uint8_t *>(address);
    m_View.ShowImage(view, std::vector<uint8_t>(bytes, bytes + count));
    return true;
}

bool FlexWindowController::SaveImageID(uint64_t itemId, long side, long colourType,
                                       const std::string &folder) {
    if (!m_Pellix)
        return true;
    const void *address = m_Pellix->GetImageAddress(side, colourType);
    const long count = address != nullptr ? m_Pellix->GetImageByteCount(side, colourType) : 0;
    const std::string path = ImageFileName(folder, itemId, side, colourType, ImageExtension(address, count));
    m_Pellix->SaveImageToFile(side, colourType, path.c_str());
    return true;
}

void FlexWindowController::DisableAllBtns() {
    for (Button button : AllButtons)
        m_View.SetButtonEnabled(button, false);
}

void FlexWindowController::UpdateStateForAllBtns() {
    DisableAllBtns();
    const long state = m_Pellix ? m_Pellix->GetState() : -1;
    for (Button button : EnabledButtons(state))
        m_View.SetButtonEnabled(button, true);
}

bool FlexWindowController::windowShouldClose() {
    if (!m_Pellix)
        return true;
    const long state = m_Pellix->GetState();
    if (state == 0 || state == -1)
        return true;
    m_Prompts.Alert("Pellix needs to be ShutDown before exiting.\n Current State is\n [" +
                        m_Pellix->GetStateString() + "].",
                    "", "OK");
    return false;
}

void FlexWindowController::windowWillClose() {
    // No core thread may wait for a window that is going away.
    EventHandOff::Instance().Detach();
    m_Pellix.reset();
}

std::vector<Button> FlexWindowController::EnabledButtons(long state) {
    switch (state) {
    case 0:
        return {Button::StartUpBtn};
    case 2:
        return {Button::EnableOptionsBtn, Button::ShutDownBtn};
    case 4:
        return {Button::StartFeedingBtn, Button::ShutDownBtn, Button::PrepareToChangeOptionsBtn};
    case 5:
        return {Button::StopFeeding};
    default:
        return {};
    }
}

std::string FlexWindowController::EndorsePrefix(long mode) {
    switch (mode) {
    case 1:
        return "OEM-Batch: ";
    case 2:
        return "CurrentItem: ";
    case 3:
        return "NextItem: ";
    case 4:
        return "NextItemEarly: ";
    case 5:
        return "NextItemLate: ";
    default:
        return "";
    }
}

long FlexWindowController::FeedCount(const std::string &text) {
    // The longest leading decimal number: white space, sign, digits, a fraction, an exponent. No
    // hexadecimal, infinity or NaN spellings, as a plain decimal reading has none.
    size_t p = 0;
    const auto digitAt = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    while (p < text.size() && (text[p] == ' ' || (text[p] >= '\t' && text[p] <= '\r')))
        ++p;
    const size_t start = p;
    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        ++p;
    bool digits = false;
    while (digitAt(p)) {
        ++p;
        digits = true;
    }
    if (p < text.size() && text[p] == '.') {
        ++p;
        while (digitAt(p)) {
            ++p;
            digits = true;
        }
    }
    if (!digits)
        return 0;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        size_t q = p + 1;
        if (q < text.size() && (text[q] == '+' || text[q] == '-'))
            ++q;
        if (digitAt(q)) {
            while (digitAt(q))
                ++q;
            p = q;
        }
    }
    const std::string number = text.substr(start, p - start);
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const double value = strtod_l(number.c_str(), nullptr, cLocale);
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<long>(std::trunc(value));
}

std::string FlexWindowController::ImageExtension(const void *address, long byteCount) {
    if (address == nullptr || byteCount <= 1)
        return ".tif";
    const auto *b = static_cast<const uint8_t *>(address);
    if (b[0] == 0xFF && b[1] == 0xD8)
        return ".jpg";
    if (b[0] == 'B' && b[1] == 'M')
        return ".bmp";
    if (b[0] == 'I' && b[1] == 'I')
        return ".tif";
    if (byteCount >= 8 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0))
        return ".gif";
    return ".tif";
}

std::string FlexWindowController::ImageFileName(const std::string &folder, uint64_t itemId, long side,
                                                long colourType, const std::string &extension) {
    std::string name = folder + (side == 0 ? "Front" : "Rear");
    switch (colourType) {
    case 0:
        name += "Bitonal";
        break;
    case 1:
        name += "Grayscale";
        break;
    case 2:
        name += "Color";
        break;
    default:
        break;
    }
    name += std::to_string(static_cast<int32_t>(static_cast<uint32_t>(itemId & 0xFFFFFFFFu)));
    return name + extension;
}

std::string FlexWindowController::ImageFolder() {
    return QDR::HomeFolder() + "/FlexImages/";
}

} // namespace QDR::Flex
