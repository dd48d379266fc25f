#pragma once
// The test application's window logic: walks the transport through its states button by button,
// answers the core's events on the main thread (state display and buttons, an item's code lines and
// images, its image-quality failures into the core log, its images saved under the home folder, the
// endorsement text) and refuses to close before the transport is shut down. Plain C++; the window
// forwards its controls to it and shows what it is told.

#include "PellixDllClass.h"
#include "UiPrompts.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace QDR::Flex {

enum class Button {
    StartUpBtn,
    ShutDownBtn,
    EnableOptionsBtn,
    StartFeedingBtn,
    StopFeeding,
    PrepareToChangeOptionsBtn
};
inline constexpr Button AllButtons[] = {Button::StartUpBtn,       Button::ShutDownBtn,
                                        Button::EnableOptionsBtn, Button::StartFeedingBtn,
                                        Button::StopFeeding,      Button::PrepareToChangeOptionsBtn};
const char *NameOf(Button button);

enum class Radio { MainHopperBtn, ManualDropBtn, CardScanBtn };
const char *NameOf(Radio radio);

enum class ImageView {
    ImageFrontBitonal,
    ImageRearBitonal,
    ImageFrontGrayscale,
    ImageRearGrayscale,
    ImageFrontColor,
    ImageRearColor
};
const char *NameOf(ImageView view);

// What the controller asks of the window.
class FlexView {
public:
    virtual ~FlexView() = default;
    virtual void SetButtonEnabled(Button button, bool enabled) = 0;
    virtual void SetStateDisplay(const std::string &text) = 0;
    virtual void SetMicrDisplay(const std::string &text) = 0;
    virtual void SetOcrDisplay(const std::string &text) = 0;
    virtual std::string EndorseText() const = 0;
    virtual std::string FeedCountText() const = 0;
    virtual bool RadioIsOn(Radio radio) const = 0;
    // Every image view scales its image proportionally up or down to fit.
    virtual void ScaleImagesProportionally() = 0;
    // Decodes the bytes and shows the picture; a picture that does not decode leaves the view as it was.
    virtual void ShowImage(ImageView view, const std::vector<uint8_t> &bytes) = 0;
};

// Event ids the window answers.
enum : int64_t {
    EvNewState = 0,
    EvInExceptionState = 6,
    EvSetItemOutput = 13,
    EvItemInPocket = 14,
    EvReadyToSetEndorsement = 19
};

class FlexWindowController {
public:
    // Makes the binding (its call log on `log`; the core library from `folder`, or through the
    // program's run path when it is null), hands the core's events to the main thread through
    // `postToMainThread` and registers the callback. Made on the main thread.
    FlexWindowController(FlexView &view, QDR::Tools::UiPrompts &prompts, std::ostream &log,
                         std::function<void()> postToMainThread, const char *folder = nullptr);
    ~FlexWindowController();
    FlexWindowController(const FlexWindowController &) = delete;
    FlexWindowController &operator=(const FlexWindowController &) = delete;

    void awakeFromNib();

    // Button actions.
    void StartUpPellix();
    void EnableOptionsPellix();
    void StartFeedingPellix();
    void StopFeedingPellix();
    void PrepareToChangeOptions();
    void ShutDownPellix();
    void FeedType();

    // The dispatcher, on the main thread.
    void PellixCallBack(int64_t event, uint64_t param);
    void CBPellixNewState();
    void CBPellixInExceptionState() {}
    void CBPellixSetItemOutput() {}
    void CBPellixItemInPocket(uint64_t itemId);
    void CBPellixReadyToSetEndorsement(long mode);

    bool SetImageDisplay(ImageView view, long side, long colourType);
    bool SaveImageID(uint64_t itemId, long side, long colourType, const std::string &folder);
    void DisableAllBtns();
    void UpdateStateForAllBtns();

    // True when the window may close; otherwise the user is told why.
    bool windowShouldClose();
    // The window closes: the binding goes, and with it the core library.
    void windowWillClose();

    PellixDllClass *Pellix() const { return m_Pellix.get(); }
    int32_t FeedSource() const { return m_FeedType; }

    // Pieces of the rules, answered on their own.
    static std::vector<Button> EnabledButtons(long state);
    static std::string EndorsePrefix(long mode);
    // The feed-count field as a number: read as the "C" locale reads a decimal number, cut toward
    // zero; nothing readable (and NaN) gives 0; held within 32 bits.
    static long FeedCount(const std::string &text);
    static std::string ImageExtension(const void *address, long byteCount);
    static std::string ImageFileName(const std::string &folder, uint64_t itemId, long side, long colourType,
                                     const std::string &extension);
    // The user's home folder followed by "/FlexImages/".
    static std::string ImageFolder();

private:
    FlexView &m_View;
    QDR::Tools::UiPrompts &m_Prompts;
    std::unique_ptr<PellixDllClass> m_Pellix;
    int32_t m_FeedType = 0;
};

// The one window of the process, reached by the core's callback.
extern FlexWindowController *globalMainWindow;
// The callback handed to the core.
void globalPellixCallBack(long event, unsigned long param);

} // namespace QDR::Flex
