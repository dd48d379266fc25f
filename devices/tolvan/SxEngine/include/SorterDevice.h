#pragma once
// One connected Scryon X: its connection, identity, FPGA and flash, features and serial ports, and
// the five worker threads that drive it. The worker threads reach it through SorterDeviceServices.

#include "DeviceParameters.h"
#include "DfdMagCard.h"
#include "DocInfo.h"
#include "DrawPlace.h"
#include "FpgaUtils.h"
#include "MagCard.h"
#include "Identity.h"
#include "ImageCalib.h"
#include "ParamsOverride.h"
#include "ScryonApi.h"
#include "ImageTransferServices.h"
#include "SorterDeviceServices.h"
#include "SxConfigurationData.h"
#include "UsbDevice.h"
#include "cmn.h"
#include "cmn_images.h"

#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <mutex>
#include <utility>
#include <vector>

class CommHub;
class EventLog;
class COCRMac;
class CIQAInterface;
class FontEnumerator;
class VirtualEndorsement;

namespace SXEngine {

class BufferManager;
class DeviceThreads;
class StatusData;
class UsbDeviceMac;

// Device states.
enum : unsigned int {
    DeviceShutDown = 0,
    DeviceStartingUp = 1,
    DeviceShuttingDown = 2,
    DeviceChangeParameters = 3,
    DeviceChangingParameters = 4,
    DeviceOnLine = 5,
    DeviceOffLine = 6,
    DeviceStandby = 7,
    DeviceFeeding = 8,
    DeviceExceptionInProgress = 9,
    DeviceLocked = 10,
};

// Hub events of the bridge thread that the connection sends.
enum : int {
    HUB_SORTER_CONNECTED = 0,
    HUB_SORTER_DISCONNECTED = 1,
    HUB_SORTER_EXCEPTION = 9,
    HUB_STANDBY_ON = 14,
    HUB_STANDBY_OFF = 15,
};

struct ScannerConfigurationRecord {
    unsigned long long qwBytes8to15;
    unsigned char block24[24];
    unsigned char block3[3];
    unsigned char block6[6];
};

// The record a device keeps until the application sets its own.
_DeviceParameters KeptDeviceParametersAtStart();

// Acquisition colour codes of a side.
enum : unsigned int {
    AcqNone = 0,
    AcqGrey = 1,
    AcqFastColor = 2,
    AcqRedDropOut = 3,
    AcqGreenDropOut = 4,
    AcqBlueDropOut = 5,
    AcqTrueColor = 6,
    AcqInfrared = 7,
    AcqMicrOcrInfrared = 8,
    AcqGreyInfrared = 9,
    AcqUltraviolet = 10,
};

class SorterDevice : public SorterDeviceServices, public ImageTransferServices {
public:
    // Takes ownership of config. Throws SkapiException when the device cannot be built.
    SorterDevice(SxConfigurationData* config, StatusData* status, const char* serial, unsigned int deviceId,
                 SKAPI_USER_CALLBACK_FUNCT callback, pthread_mutex_t* userThreadMutex);
    ~SorterDevice() override;
    SorterDevice(const SorterDevice&) = delete;
    SorterDevice& operator=(const SorterDevice&) = delete;

    unsigned long long startThreads();
    void stopThreads();

    long addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...)
        CMN_PRINTF_LIKE(5, 6);

    // Connection, on the USB polling thread.
    unsigned long usbConnect();
    unsigned long usbDisconnect() override;
    unsigned long hostDisconnection() override;
    unsigned int pollingUSB() override;
    unsigned long readSorterStatus();
    unsigned long readSorterError();
    unsigned long readFwVersion();
    void traceE2Prom();
    void reportException(const char* file, int line, unsigned int code, unsigned int docId) override;
    void resetFeederLimitCounter();

    // Identity.
    bool readE2PromID(_eepromid* record);
    bool setDeviceIdentity(unsigned long fresh);
    bool loadScannerConfigurationsFromE2PROM();
    bool loadMICRTrainingSet();

    // FPGA and flash.
    bool fpgaSetup(unsigned int mode, unsigned char* result);
    bool fpgaProgramming();
    bool FPGACheckForUpdatePrinterTypeBased();
    bool FPGAUpdateFlash(const char* path);
    bool resetBoard();
    bool FPGAReadFlash(unsigned char* buffer, unsigned int* length);
    bool FPGAWriteFlash(unsigned char* image, unsigned int length);
    bool FPGASendFlashCommand(unsigned int write);
    bool firmwareSwitchAlign();
    void saveBinFile(const char* name, const unsigned char* data, unsigned int size);
    void loadParametersFromFlash();
    bool readAcquiredData(unsigned char selector, unsigned int spare, unsigned char* buffer, unsigned int length,
                          unsigned int* received);

    // Features and sensor settings.
    bool sendDeviceFeatures();
    bool getFeature(unsigned int id, void* buffer, unsigned int size);
    bool setImageLeds(unsigned char* data, unsigned int length);
    bool setImageLeds2(unsigned char* data, unsigned int length);
    bool setADGains(unsigned char* data, unsigned int length);
    bool setADOffsets(unsigned char* data, unsigned int length);
    bool readE2Prom(unsigned int address, unsigned char* buffer, unsigned int length);
    bool writeE2Prom(unsigned int address, unsigned char* data, unsigned int length);
    bool getSorterParameter(unsigned short id, _AParameter* record);
    bool sendSorterParameter(unsigned short id, unsigned short value);
    bool restoreDefaultSorterParameters();
    bool sendCompensationTables(unsigned char* tables, unsigned int rearSequence, unsigned int frontSequence);
    bool sendCompensationTable(unsigned int id, unsigned char* data, unsigned int length, unsigned short value);

    // Serial pass-through and the FPGA serial bridge.
    bool rs232SetBaud(unsigned int baud);
    bool rs232Write(unsigned char* data, unsigned char length);
    bool rs232GetLen(unsigned char* count);
    bool rs232Read(unsigned char* buffer, unsigned char length);
    bool fpgaRs232Write(unsigned char* data, unsigned char length);
    bool fpgaRs232GetLen(unsigned char* count);
    bool fpgaRs232Read(unsigned char* buffer, unsigned char length);
    bool fpgaRs232EmptyBuffer();

    // Ultrasonic double-feed detector.
    bool sendUltrasoundCfgData(unsigned long halve);
    bool readUltrasoundRevision(unsigned char* revision);
    bool doubleFeedingDetection(unsigned long mode, unsigned long selfTest, unsigned long halve);
    bool getUltrasoundDfdResult(unsigned char* buffer, unsigned char length);
    bool doubleFeedingDetectionResult(unsigned long* result);
    bool ultrasoundDFDSelfTest();

    // Card reader.
    bool enableMagcardPolling(unsigned long on);
    void magCardPolling();
    bool getMagCardData(unsigned char* buffer, unsigned short length);
    bool getMagCardResultString(char* buffer, unsigned int size);
    unsigned int getMagCardCount() const { return m_dwMagCardCount.load(); }

    // Image quality analysis, through the IQA interface (no engine behind it on this platform).
    bool IQAProcessing(unsigned int docId, unsigned long* performed) override;
    int isIQAEnabled() { return 1; }
    int setIQAParameter(unsigned int a, unsigned int b, unsigned int c, int d);
    int getIQAResults(unsigned int docId, unsigned int a, unsigned int b, int* out);
    int getIQAValues(unsigned int docId, unsigned int a, unsigned int b, int* out);
    int getIQALastError(int* error);
    int getIQALastErrorString(char* buffer, unsigned int length);

    // Device parameters: checks, application and report.
    static bool isTrueColorFormat(unsigned int format);
    static bool isImageRequested(unsigned int format);
    static bool isFrankedImageRequested(unsigned int format);
    static bool isCompImageForDecisionRequested(unsigned int format);
    static bool isImageRequested(const _DeviceParameters* p, unsigned long front);
    static bool isDotrixEnabled(unsigned long long printEnable);
    bool checkRejectSymbol(char c);
    bool checkFeedingMode(unsigned int mode);
    bool checkImageFormat(unsigned int format, unsigned char sensorKind);
    bool checkImageColorDepth(_ImageProperties img);
    bool checkImageResolution(_ImageProperties img);
    bool checkImageThreshold(_ImageProperties img);
    bool checkImageColorRequirements(_ImageProperties img);
    bool checkImageFormatsCompatibility(unsigned int first, unsigned int second);
    bool checkImageParametersValues(_ImageProperties first, _ImageProperties second, unsigned char sensorKind);
    bool getImagesCounters(const _DeviceParameters& p, unsigned int& total, unsigned int& franked,
                           unsigned int& notFranked, unsigned int& decision);
    bool checkDeviceParametersValues(_DeviceParameters p);
    bool checkPrinterOptions(unsigned long long printEnable);
    unsigned char sensorKind(unsigned long front) const;
    bool setDeviceParameters(_DeviceParameters p);
    void reportDeviceParameters(_DeviceParameters p);
    void getDeviceParameters(_DeviceParameters* out) const {
        std::lock_guard<std::mutex> lock(m_DeviceParametersMutex);
        *out = m_DeviceParameters;
    }
    static void checkImagePagingOptions(_ImageProperties* img);

    // Acquisition light, resolution and depth settings.
    static void setImgAcqColor(_ImageProperties first, _ImageProperties second, unsigned int* colour);
    bool sendHWAcquisitionColor2(int front, int rear);
    bool sendHWAcquisitionColor(int front, int rear);
    bool checkCalibrationsParameters();
    bool updateCompensationTables();
    bool sendHWAcquisitionDPI2(unsigned int a, unsigned int b, unsigned int c, unsigned int d);
    bool sendHWAcquisitionDPI(unsigned char a, unsigned char b, unsigned char c, unsigned char d);
    bool sendHWAcquisitionClrDepth(unsigned char front, unsigned char rear);
    void setAutoOffsets(bool valid, int rear, int front, int third);

    // Speed and track limits.
    bool setMaxDpm(int dpm);
    bool sendDPM(unsigned char dpm);
    bool setMaxPocket(unsigned char pocket);
    bool setHandDropDly(unsigned int ms);
    bool setAGPLines(unsigned char lines);
    bool setFeederLimit(unsigned char limit);
    void setImageAdjustment(int contrast, int brightness, unsigned long front);
    unsigned char getMotorsMode() const;

    // Overrides from the configuration file.
    bool loadDevParamsOverrides(_DeviceParameters* p);
    bool loadOverrides();

    // What the tests and the feeding read of the applied parameters.
    unsigned int getAcquisitionColor(unsigned long front) const { return front ? m_HWAcquisitionColorFront : m_HWAcquisitionColorRear; }
    unsigned int getAcquisitionResolution(unsigned long front) const { return front ? m_dwFrontResolution : m_dwRearResolution; }
    bool isMicrOcr() const { return m_bMicrOcr != 0; }
    bool isMicrOcrIR() const { return m_bMicrOcrIR != 0; }
    unsigned int getMaxDpm() const { return m_dwCurrentDPM; }
    unsigned int getHandDropDly() const { return m_HandDropDly; }
    unsigned int getAgpLines() const { return m_dwAgpLines; }
    unsigned int getFeederLimit() const { return m_FeederLimit; }
    unsigned char getDestPocketOverride() const { return m_byDestPocketOverride; }
    void getImageAdjustment(unsigned long front, int* contrast, int* brightness) const;
    const _po_param* getPrinterOverride(unsigned int k) const;

    // Feeding: start a run (the device OnLine) and ask it to stop.
    bool startFeeding(unsigned long mode);
    bool stopFeeding();
    // Held for the whole of a start, so that of two callers at once only one finds the device OnLine.
    std::mutex m_StartFeedingMutex;

    // What the entry points read and write.
    unsigned int getDeviceState() const { return m_dwDeviceState.load(); }
    void setDeviceState(unsigned int state) { m_dwDeviceState.store(state); }
    // The device's own threads only; another thread copies or compares (the polling thread rewrites
    // the serial number and the firmware version at each connection).
    const char* getSerialNumber() const { return m_szSerialNumber; }
    void copySerialNumber(char* buffer, int size) const;
    bool hasSerialNumber(const char* serial) const;
    void getFwVersionText(char* buffer, int size) const;
    unsigned int getLastError() const { return m_dwLastError.load(); }
    unsigned int getSorterError() const { return m_dwSorterError.load(); }
    unsigned long getUsbErrorCode() const;
    unsigned int getDeviceId() const { return m_dwDeviceId; }
    bool isPlus() const { return m_bMsxPlus.load() != 0; }
    bool isConnected() const { return m_bUsbConnected.load() != 0; }
    const EquipmentDescription& getEquipment() const { return m_Equipment; }
    const _eepromid& getIdentity() const { return m_E2PromId; }
    unsigned int getFwVersionNumber() const { return m_dwFwVersion.load(); }
    unsigned int getMaxPocket() const { return m_dwMaxPocket; }

    // The OCR and IQA objects, released by ShutDown before the device goes.
    COCRMac* m_pOcr = nullptr;
    CIQAInterface* m_pIqa = nullptr;
    // Replaces the IQA interface and takes ownership of the new one (tests put an engine behind it).
    void setIQAInterface(CIQAInterface* iqa);
    std::atomic<unsigned long long> m_bOcrLoaded{0};

    // SorterDeviceServices: the document bookkeeping and printer hooks are not built yet and answer
    // their failure here.
    bool setMessage(unsigned int docId, unsigned int message, unsigned long anyThread) override;
    bool setMessageComplete(unsigned int docId, unsigned int message) override;
    bool getMessageComplete(unsigned int docId, unsigned int message, unsigned long* done) override;
    bool isUpStreamCompleted(unsigned int docId) override;
    bool getUpStreamCompletedStatus(unsigned int docId, unsigned long* completed) override;
    bool setCompImageComplete(unsigned int docId, unsigned long front) override;
    bool completeSnippets(unsigned int docId, unsigned long front) override;
    bool nullifyImagePointers(unsigned int docId) override;
    bool isDocCompleted(_docinfo* copy, unsigned int docId) override;
    bool killDocument(unsigned int docId, _docinfo* record) override;
    bool addVEToTheQueue() override;
    unsigned long checkFrankingData(unsigned int docId) override;
    void signalOverloadCondition(const char* file, int line, unsigned int docId) override;
    bool isPrinterEnabled() override;
    bool isPrinterDataRequested() override;
    void setPrinterDataRequested(bool requested) override;
    void setPrinterDataReady(bool missing) override;
    bool isAlternativePrinterData() override;
    unsigned int getSpeedDPM() override;
    unsigned int getDPMThreshold() override;
    void setImageError(unsigned int docId) override;
    LinkedList* getMagCardList() override;

    // Tests and the polling thread: the polling period in force.
    int getPollingPeriod() const;

    // ---- feeding and documents ----
    // The feeding state machine: one step per polling period while the device is Feeding.
    bool feeding();
    void setFeedingState(FeedingState next, unsigned int unused = 0);
    static void getFeedingStateString(FeedingState state, char* text);
    void setNextStateBasedOnImg(FeedingState imageState, FeedingState noImageState, FeedingState colourState);
    void setNextStateAfterPrinterWait();
    FeedingState getFeedingState() const { return FeedingState(m_FeedingState.load()); }
    bool feedDocument(unsigned int docId, unsigned short flags16, unsigned char pocket, unsigned int reserved,
                      unsigned char reserved2, unsigned char option, unsigned int flags32, unsigned long plusModel);
    bool setPocket(unsigned int docId, unsigned char pocket);
    bool readDocumentLength(unsigned int docId, unsigned int* lengthMm);
    bool getInPocketID(unsigned int* docId);
    bool getDataID(unsigned char kind, unsigned int* docId, unsigned int* size);
    void killDocuments();
    bool enableCompErrorsOnFile(unsigned long enable, const char* path);
    // Documents in the track.
    void lockThreads(const char* file, int line);
    void unlockThreads(const char* file, int line);
    void setDocProcessing();
    bool createNewDoc(unsigned int docId);
    bool returnTransferCnt(unsigned int docId, unsigned long front, int* count, unsigned long* notFranked);
    bool micrTransfer();
    bool completeMICR(unsigned int docId) override;
    bool completeCompressedImage(unsigned int docId, unsigned long front) override;
    bool areSnippetsComplete(unsigned int docId, unsigned long front) override;
    // Pocket choice and document length, from inside the application's document messages.
    bool setPocketData(unsigned int docId, unsigned char pocket);
    bool assignPocket(unsigned int docId, unsigned int pocket);
    bool takeMissingPocketDecision();
    bool returnDocumentLength(unsigned int docId, unsigned int* length);
    // The transfer thread's report that the awaited image transfer ended.
    void setImageTransferDone() { m_bImageTransferDone.store(1); }
    unsigned int getDocProcessing() const { return m_dwDocProcessing.load(); }
    unsigned int getNextDocID() const { return m_dwNextDocID.load(); }
    void setNextDocID(unsigned int id) { m_dwNextDocID.store(id); }
    bool isTrackJammed() const { return m_bTrackJammed.load() != 0; }
    unsigned int getDocsInTrack() { return m_DocsList.GetItemCnt(); }

    // ---- images and code lines ----
    // Image reads of the transfer thread: one 8-bit DIB (header, grey palette, rows) into dib, which
    // holds capacity bytes; native lines are staged in the device's acquisition buffers.
    bool readImageSize(unsigned char image, unsigned int* size, unsigned long detail);
    bool readDibImageBuffer(unsigned int side, unsigned char* dib, unsigned int sizeSelector,
                            unsigned int capacity = kImageInputCapacity) override;
    bool readTrueColorDIB(unsigned long front, unsigned char* dib, unsigned int capacity = kImageInputCapacity) override;
    bool readTrueColorDIBFR(unsigned char* frontDib, unsigned char* rearDib,
                            unsigned int capacity = kImageInputCapacity) override;
    // The line width tells the resolution (426 sensor pixels: 100 dpi).
    void rotateNativeImage(unsigned long front, const unsigned char* native, unsigned char* pixels, unsigned int depth,
                           unsigned int lineWidth, unsigned int lineCount);
    bool getFirstDefectivePixel(unsigned int depth, unsigned int* first, unsigned int* step);
    void fillBitmapHeader(tagBITMAPINFOHEADER* header, unsigned int depth, unsigned int resolution, void* unused,
                          unsigned int* lineWidth);
    static void fillBitmapPalette(unsigned char* palette, unsigned int bits);
    // Sensor pixels of a line at a resolution, and the lines asked for a reported size (units of 16
    // lines at the model's full resolution).
    static unsigned int nativeLineWidth(unsigned int resolution);
    static unsigned int requestedLineCount(bool plus, unsigned int resolution, unsigned int size);
    // A capture of the side's sensor facing its white reference, read back like an image of the side.
    bool captureSideImage(unsigned long front, unsigned long start);
    static constexpr unsigned int kImageInputCapacity = 12582912;
    // The slice reads' bounds: polls without growth before the rest is read, and the longest wait
    // for growth (test time scale applies).
    static constexpr unsigned int kSliceStillPolls = 10;
    static constexpr unsigned int kSliceGrowthLimitMs = 10000;
    // ImageTransferServices: what is kept here; the document record's parts come with the documents.
    BufferManager* getImageBuffers() override { return m_pBufferManager; }
    bool isTrueColorAcquisition() override { return m_HWAcquisitionColorFront == AcqTrueColor || m_HWAcquisitionColorRear == AcqTrueColor; }
    unsigned int getUsbMaxPacketSize() override { return m_wUsbMaxPacketSize.load(); }
    bool isRearImageRequested() override;
    bool getCompressionSide(unsigned long front, CompressionSide* side) override;
    void getDeviceParametersCopy(_DeviceParameters* parameters) override { getDeviceParameters(parameters); }
    std::shared_ptr<const SxConfigurationData> getImageSettings() override { return m_pConfig.get(); }
    bool isVirtualEndorsementEnabled() override { return m_bVirtualEndorsement != 0; }
    bool isMicrOcrInfrared() override { return m_bMicrOcrIR != 0; }
    // The document record's side of the image path (under the document lock).
    bool getTransferDocument(unsigned int docId, bool* bothSides) override;
    unsigned int returnTransferCnt(unsigned int docId, unsigned long front) override;
    bool incTransferCnt(unsigned int docId, unsigned long front) override;
    bool isImageErrorFor(unsigned int docId) override;
    bool isFrankedImageRequestedNow() override { return m_bFrankedImage != 0; }
    bool isImageTransferComplete() override { return m_bImageTransferDone.load() != 0; }
    void setImageTransferComplete() override { setImageTransferDone(); }

    // Images for the application: each compressed image taken into its document; the images and
    // decision messages carry copies the receiver owns.
    bool addCompImage(unsigned int docId, _IMG_BUFF_DESC* descriptor) override;
    bool getImageProperties(unsigned int index, _ImageProperties* properties);
    bool sendCompImage(unsigned int docId, _ImagesStruct** out, unsigned long release);
    // Entry 4 rebuilt from the kept pages, in a fresh buffer; false when a page failed (entry 4 empty).
    bool createMultipageTIFF(unsigned int docId);
    // With multipage set and some image paged, entry 4 gets an empty 2 MiB buffer for the file.
    _ImagesStruct* allocImagesStruct(unsigned int docId, unsigned long multipage);

    // MICR: the waveform, its decoding into the document's code line, and the code line's readers.
    bool readMicrWaveform(unsigned int docId, unsigned char* buffer, unsigned int length, unsigned int* read);
    bool micrProcessing(unsigned int docId);
    // Decodes 16-bit samples (host order) into line (1000 bytes): the code line in reading order and
    // its marker. True when a line of at most 150 characters was decoded.
    bool decodeMicrWaveform(unsigned int docId, const unsigned char* samples, int length, char* line, char* marker);
    bool returnMICRCodeline(unsigned int docId, char* buffer, unsigned int length) override;
    bool getMicrCodeline(char* buffer, unsigned int length);
    bool setMicrOcrFlag(unsigned int docId, unsigned long flag) override;
    unsigned long isMicrOcrRequested(unsigned int docId) override;
    bool setMicrOcrCodeline(unsigned int docId, const char* merged, const char* micr, const char* ocr, char marker);
    bool mergeMicrOcr(unsigned int docId, const unsigned char* snippet, unsigned int length, const char* micr) override;
    // Tests only: take the waveform from "___Waveform___.txt" in the working folder when it exists.
    void setWaveformFileHook(bool on) { m_bWaveformFileHook.store(on ? 1 : 0); }
    // The last decoded line and its marker.
    void getLastMicrCodeline(char* buffer, unsigned int length, char* marker);
    unsigned int getMicrSampleCount() const { return m_dwMicrSamples.load(); }
    // The last decoded document's waveform, mean removed: *count samples into waveform (size doubles).
    bool getMicrWaveform(double* waveform, unsigned int size, unsigned int* count);

    // ---- printing, franking and endorsement ----
    // Printer and ink-jet. sendPrinterDataDotrix renders and queues the next document's endorsement;
    // the feeding takes it (takePrinterData) and sends it with sendInkjetData.
    bool sendPrinterDataDotrix(unsigned int reserved, SKAPI_FONT* font, char* text, unsigned int textPos, char* bmp,
                               unsigned int bmpPos, unsigned int bmpSource);
    bool updatePrinterStatus();
    bool readPrinterStatus(unsigned char* buffer, unsigned int length);
    bool getCartridgeInfo(unsigned long* inserted, unsigned int* cartridgeId);
    bool purgePrinter(unsigned int mode);
    void resetPrinterSequence();
    bool sendInkjetData(unsigned long docId, unsigned int flag, _prtdata* record);
    bool sendInkjetData(unsigned long docId, unsigned int flag, unsigned char* data, unsigned int length);
    bool inkjetPrint(unsigned long on);
    bool writeInkjetBuffer(unsigned int index, unsigned char* data, unsigned int value);
    bool isPrinterDataReady() const { return m_bPrinterDataReady.load() != 0; }
    // The feeding has taken the queued data: the next document's may come.
    void clearPrinterDataReady() { m_bPrinterDataReady.store(0); }
    // Takes the queued printer data (or, with virtual endorsement on and nothing queued, an empty
    // record) and sends it; the ready flag is cleared.
    bool sendQueuedPrinterData(unsigned int flag);
    bool isVirtualEndorsementEnabled() const { return m_bVirtualEndorsement != 0; }
    bool isTrailingEdge() const { return m_bTrailingEdge != 0; }
    // The height a host bitmap must have on the fitted head, and the print-height feature (line count 0).
    unsigned int getPrinterBitmapRows();
    unsigned int printHeightFeature() const;

    // Franking.
    bool setFrankingMode(unsigned long enable, unsigned long perDoc);
    bool setFranking(unsigned int docId, unsigned int alignment, unsigned int positionAndRotations,
                     unsigned long isDefault);
    bool sendFranking(unsigned char param1, unsigned char param2, unsigned long alignment, unsigned short position,
                      unsigned short length, unsigned char distance2, unsigned char rotations, unsigned int docId);
    bool isFrankingEnabled() const { return m_bFrankingEnabled != 0; }
    bool isFrankingPerDoc() const { return m_bDotrixFranking != 0; }
    void getFrankingRunSetup(unsigned int* position, unsigned int* alignment, unsigned int* rotations) const;
    // Start of feeding: no request yet, nothing queued.
    void resetFrankingRequests();
    LinkedList* getFrankingList() { return &m_FrankingList; }
    // Replaces the document list's franking record look-up (false when the document is not known).
    using FrankingLookup = std::function<bool(unsigned int docId, bool* requested, unsigned int position,
                                              unsigned int alignment, unsigned int rotations)>;
    void setFrankingLookup(FrankingLookup lookup) { m_FrankingLookup = std::move(lookup); }

    // AGP warming.
    bool enableAgpWarming(unsigned long on);
    bool readAgpTemperature(unsigned char* buffer, unsigned int length);
    bool setAgpWarmingTargetTemperature(unsigned char value);
    // Connection step of the Plus: reads the head's temperature and sets the heater's target.
    bool agpWarmingTarget();
    bool isAgpWarmingAvailable() const { return m_bAgpWarmingAvailable.load() != 0; }

    // Virtual endorsement: the template's area properties, the per-document list and queue, and the
    // drawing of a document image.
    bool setVEProperty(unsigned int area, unsigned int property, void* value);
    bool getVEProperty(unsigned int area, unsigned int property, void* value);
    bool setVE(unsigned int area, char* text, char* bmpPath, unsigned int flags);
    void virtualEndorsementListReset(LinkedList* list);
    // The compression thread: the head of the queue (null when empty), and its removal after the
    // document's last image.
    VirtualEndorsement* peekVirtualEndorsement() override;
    void dropVirtualEndorsement() override;
    bool isFeedingNow() override { return getDeviceState() == DeviceFeeding; }
    // Draws all eight areas into the image, on the host's main thread when it must; false when an area
    // failed or drawing is not available ("applyVirtualEndorsement failed" is logged).
    bool applyVirtualEndorsement(VirtualEndorsement* endorsement, unsigned char* bitmap) override;
    LinkedList* getVEQueue() { return &m_VEQueue; }
    LinkedList* getVEPendingList() { return &m_VEPendingList; }

    // The process-wide face names, made when the first device starts its threads.
    static FontEnumerator* gFontEnumerator;

    // Which document and hub event the bridge is delivering; without threads (tests), the probe given
    // here answers, else no delivery (event -1).
    void getBridgeDelivery(unsigned int* docId, int* event);
    void setBridgeDeliveryProbe(std::function<void(unsigned int*, int*)> probe) { m_BridgeProbe = std::move(probe); }
    // The wait for a wx host's main thread (tests shorten it).
    void setMainThreadWait(int milliseconds) { m_MainThreadWaitMs = milliseconds; }
    int getMainThreadWait() const { return m_MainThreadWaitMs; }
    // Whether the caller is this device's user thread (the one that runs the application's callback).
    bool onUserThread() const;
    // Where SendPrinterData renders when called on this thread (the display is checked by the job).
    DrawPlace printerDataPlace() const;

    // ---- calibration and diagnostics ----
    // Diagnostics and maintenance operations: one request each, 288 and an ERROR line on failure.
    bool freeTrack(unsigned char mode);
    bool isFeederEmpty(unsigned long* empty);
    bool getPhotosStatus(unsigned int* status);
    bool sendDpiToDevice(unsigned int front1, unsigned int front2, unsigned int rear1, unsigned int rear2);
    bool captureImage(unsigned long side, unsigned long on);
    bool motorCommand(unsigned int motor, unsigned long on, unsigned long direction, unsigned int time);
    bool getMicrPower(unsigned char count, int* meanDeviation, int* mean, int* peak);
    bool getMicrSamples(unsigned int time, unsigned char* buffer, unsigned int* length);
    bool getMicrSamplesDiagnostic(unsigned char count, int* samples, int size);
    bool getStaticMICRBuffer(char* mkFirst, int* mkConfidence, char* vdFirst, int* vdConfidence, unsigned int* count);
    bool getMicrId(unsigned int* docId);
    bool getNewDocID(unsigned int* docId, unsigned short* sequence);
    bool getJamDocumentsNumber(unsigned int* count);
    bool getJamDocumentData(unsigned int index, _JamDocumentData* data);
    bool setDocID(unsigned int docId);
    bool loadCompensationTables();
    bool ledCommand(unsigned int led);
    bool solenoidCommand(unsigned int solenoid);
    bool setPhotocellDAC(unsigned int photocell, unsigned int value);
    bool getPhotocellDAC(unsigned int photocell, unsigned int* value);
    bool getPowerVoltage(unsigned int supply, unsigned int* value);
    bool getJumperStatus(unsigned int* status);
    bool getDigitalInputsStatus(unsigned int* status);
    bool getHistoricalData(unsigned int counter, void* value, unsigned int size);
    bool resetHistoricalData(unsigned int counter);

    // Image-sensor calibration. imageCalibration is the full calibration (323 on the MSX model);
    // autoCalibrationAtStart runs the automatic offset calibration when it is enabled and due.
    CImageCalib* getImageCalib() { return m_pImageCalib.get(); }
    bool imageCalibration();
    void imageAutoCalibration();
    void autoCalibrationAtStart();
    bool getAutoOffsets(int offsets[3]) const;
    // Reads a calibration capture of a side (1 front, 2 rear) into a DIB of at most capacity bytes.
    bool readCalibrationCapture(unsigned char side, unsigned char* dib, unsigned int capacity);
    unsigned int getNativeResolution() const { return m_dwMaxResolution; }
    void setAcquisitionResolutions(unsigned int front, unsigned int rear);
    const unsigned char* getLedDriveValues() const { return m_byLedPwm; }

    // ---- maintenance ----
    // The last sorter status word that the polling read.
    unsigned int getSorterStatus() const { return m_dwSorterStatus.load(); }
    // The word and the text that service tools read back; nothing changes them after construction.
    unsigned int getServiceWord() const { return m_dwServiceWord; }
    const char* getServiceText() const { return m_szServiceText; }
    // Reads the configuration file again into a new record of this device's own and publishes it.
    bool reloadConfiguration();

private:
    void setPollingPeriod(int milliseconds);
    bool sendRecordOffsets(const unsigned char* rearRecord, const unsigned char* frontRecord);
    bool postToBridge(int event, unsigned int dataId);
    bool connectionSequence();
    // The device is being shut down: the connection sequence and its reads stop at the next step.
    bool stopping() const { return m_bStopping.load(); }
    FeatureContext featureContext() const;
    void usbFailure(const char* text);
    void fillUnprogrammedFlashParameters(CFpgaUtils& target);
    bool readBoardImage();
    bool sendUltrasoundCfg(const _eepromid& id, unsigned long halve);

    SKAPI_USER_CALLBACK_FUNCT m_pfnCallback = nullptr;
    pthread_mutex_t* m_pUserThreadMutex = nullptr;
    StatusData* m_pStatusData = nullptr;
    unsigned int m_dwDeviceId = 0;
    EventLog* mEventLog = nullptr;
    DeviceThreads* m_pThreads = nullptr;
    BufferManager* m_pBufferManager = nullptr;
    pthread_mutex_t* m_hDocListMutex = nullptr;
    CommHub* m_pCommHub = nullptr;
    char m_szMicrWaveformsPath[512] = {};
    char m_szMicrLibraryDebugPath[512] = {};
    char m_szSerialNumber[11] = {};
    char m_szFwVersion[35] = {};
    // Guards the writes of the two texts above and their reads by other threads.
    mutable std::mutex m_IdentityTextMutex;
    EquipmentDescription m_Equipment;
    _eepromid m_E2PromId = {};
    unsigned short m_wRs232Baud = 0;
    std::atomic<unsigned int> m_dwFwVersion{0};
    std::atomic<unsigned int> m_dwDeviceState{DeviceStartingUp};
    unsigned int m_dwStateBeforeStandby = 0;
    std::atomic<unsigned long long> m_bUsbConnected{0};
    std::atomic<unsigned long long> m_bCommLost{0};
    // Raised by stopThreads before it waits for the threads: the connection sequence goes no further.
    std::atomic<bool> m_bStopping{false};
    // When the polling thread found the scanner silent while still attached (0: not waiting); its own.
    unsigned int m_dwCommLostTick = 0;
    std::atomic<unsigned int> m_dwLastError{0};
    std::atomic<unsigned int> m_dwSorterError{0};
    unsigned long long m_qwConnectStartTick = 0;
    unsigned int m_dwStatusReadCount = 0;
    unsigned int m_dwConnectTimeouts = 0;
    // The device's own configuration, replaced whole by each reload; m_pConfig->get...() reads one
    // setting of the current record.
    PublishedSxConfiguration m_pConfig;
    // The logging settings the worker threads were started with.
    ConfigurationData m_ThreadLogSettings;
    UsbDeviceMac* m_pUsbDevice = nullptr;
    std::atomic<unsigned int> m_dwSorterStatus{0};
    unsigned int m_dwPrevSorterStatus = 0;
    // Written by the polling thread at each connection, read by the transfer thread.
    std::atomic<unsigned short> m_wUsbMaxPacketSize{0};
    std::atomic<unsigned long long> m_bReconnectAfterUpdate{0};
    unsigned char* m_pAcqBuffer[2] = {};
    // Held by an image read for as long as it stages lines in the buffers above.
    std::mutex m_AcqBufferMutex;
    std::atomic<unsigned long long> m_bMsxPlus{0};
    std::atomic<unsigned long long> m_bFeederType2{0};
    std::atomic<unsigned long long> m_bFeederType3{0};
    std::atomic<unsigned long long> m_bStopRequested{0};
    std::atomic<unsigned long long> m_bMagcardPollingOn{1};
    std::atomic<unsigned long long> m_bFlashFormat5{0};
    MagCard m_MagCard;
    MagCardQueue m_MagCardList;
    std::atomic<unsigned int> m_dwMagCardCount{0};
    // Set at connection by the polling thread, read by the bridge and the feeding.
    std::atomic<unsigned int> m_dwSpeedThreshold{60};
    // Speed and limits: set on the application's thread, read by the workers.
    std::atomic<unsigned int> m_dwCurrentDPM{0};
    unsigned int m_dwPockets = 0;
    std::atomic<unsigned int> m_dwMaxPocket{0};
    std::atomic<unsigned int> m_dwAgpLines{0};
    std::atomic<unsigned int> m_FeederLimit{0};
    unsigned int m_dwFeederLimitCount = 0;
    unsigned char m_byIRLights[2] = {};
    unsigned char m_byUVLights[2] = {};
    ScannerConfigurationRecord m_ScannerConfigs[6] = {};
    unsigned char m_byMicrGain = 0;
    unsigned char m_byLedPwm[8] = {70, 70, 70, 70, 70, 70, 70, 70};
    unsigned long long m_bMotor1 = 0;
    unsigned long long m_bMotor2 = 0;
    // Set by the connection sequence on the polling thread, read by the image threads.
    std::atomic<unsigned int> m_dwFrontResolution{300};
    std::atomic<unsigned int> m_dwRearResolution{300};
    std::atomic<unsigned int> m_dwMaxResolution{300};
    std::atomic<unsigned long long> m_bAutoOffsetValid{0};
    CFpgaUtils m_RamImage;
    CFpgaUtils m_BoardImage;
    CFpgaUtils m_FileImage;
    unsigned int m_TrainingSetResult = 0;
    unsigned int m_TrainingSetHead = 0;
    unsigned int m_TrainingSetFamily = 0;
    unsigned int m_TrainingSetMatrix = 0;
    bool m_bTrainingSetLoaded = false;

    // Device parameters and what is derived from them.
    struct ParameterPlan;
    bool planDeviceParameters(_DeviceParameters& p, ParameterPlan& plan);
    bool checkCalibrationsParameters(const _DeviceParameters& p);
    void recordBytes(unsigned int record, unsigned char bytes[41]) const;
    // The kept record and what it gives the scanner change together, under this lock; it is held
    // only while they are copied.
    mutable std::mutex m_DeviceParametersMutex;
    _DeviceParameters m_DeviceParameters = KeptDeviceParametersAtStart();
    unsigned long long m_bMicrOcr = 0;
    unsigned long long m_bMicrOcrIR = 0;
    unsigned long long m_bPrinterEnabled = 0;
    unsigned char m_PrintQuality = 0;
    unsigned long long m_bTrailingEdge = 0;
    unsigned long long m_bDotrixEnabled = 0;
    unsigned long long m_bVirtualEndorsement = 0;
    unsigned int m_HWAcquisitionColorFront = 0;
    unsigned int m_HWAcquisitionColorRear = 0;
    unsigned int m_HWAcquisitionColorDepthFront = 8;
    unsigned int m_HWAcquisitionColorDepthRear = 8;
    int m_AutoOffsets[3] = {};
    std::atomic<unsigned int> m_HandDropDly{100};
    unsigned long long m_bFrankingEnabled = 0;
    unsigned long long m_bDotrixFranking = 0;
    std::atomic<int> m_ImgAdjust[4] = {}; // front contrast, front brightness, rear contrast, rear brightness
    std::atomic<unsigned char> m_byDestPocketOverride{0};
    _po_param m_PrinterOverrides[4] = {};

    // ---- feeding and documents: state ----
    // Written by the polling thread alone (and by startFeeding before the device state is Feeding);
    // other threads only request a stop or an overload through the atomics.
    bool feedingStep(unsigned int status);
    void runStateHandler(unsigned int status);
    void stopFeedingStep(unsigned int status);
    void drainThreads();
    bool workerAtWork(int thread);
    bool pipelineAtWork();
    bool pipelineHoldsMessages();
    bool pocketFirst() const;
    bool pocketCommandNeeded() const;
    bool isDotrixDecision() const;
    bool frankingPerDocument() const { return m_bFrankingEnabled && m_bDotrixFranking; }
    // The next document's printer data: 1 sent, 0 not ready yet, -1 none queued, -2 the send failed.
    int takePrinterDataHook(uintptr_t* address);
    void resetPrinterSequenceHook() { resetPrinterSequence(); }
    void freeDocBuffers(_docinfo* record);
    bool findDoc(unsigned int docId, _docinfo** record);
    bool takeGivenUpCompletion(_docinfo& record);
    bool bridgeDoc(unsigned int* docId, int* event);
    void setPollingNow() { setPollingPeriod(0); }
    void freeLeftoverDocs();
    std::atomic<unsigned int> m_FeedingState{FEED_STATE_IDLE};
    bool m_bFeedStepFailed = false; // a state handler's failure that ends the step with false
    char m_szFeedingState[256] = {};
    char m_szNextFeedingState[256] = {};
    std::atomic<unsigned int> m_dwNextDocID{1};
    unsigned int m_dwCurrentDocID = 0;
    unsigned int m_dwInPocketDocID = 0;
    unsigned int m_dwTransferDocID = 0;
    unsigned int m_dwDocLength = 0;
    unsigned int m_dwDocsFed = 0;
    unsigned int m_dwFrontTransfersExpected = 0;
    unsigned int m_dwRearTransfersExpected = 0;
    unsigned long long m_bOneDocRun = 0;
    unsigned char m_byFeedOption = 0;
    unsigned int m_dwFeedAttempts = 0;
    unsigned int m_dwFeedPauseTick = 0;
    unsigned int m_dwFeedDoneCount = 0;
    unsigned int m_dwStopFeedingTimeout = 0;
    // Tick at which the stop began to wait for a busy track; 0 while it does not.
    unsigned int m_dwTrackBusyTick = 0;
    unsigned int m_dwWaitFeederTick = 0;
    unsigned int m_dwHandDropWait = 0;
    unsigned int m_dwWaitPocketTick = 0;
    unsigned int m_dwPocketDecisionBound = 0; // ms, read at the start of each run
    unsigned int m_dwFeederLimitTick = 0;
    unsigned char m_byPocket = 1;
    unsigned char m_byFrankingPocket = 1;
    // The application's pocket decision: its own fields, published by the release store of m_bPocketSet.
    std::atomic<unsigned long long> m_bPocketSet{0};
    std::atomic<unsigned int> m_dwPocketDocID{0};
    std::atomic<unsigned char> m_byAppPocket{0};
    std::atomic<unsigned long long> m_bTrackJammed{0};
    std::atomic<unsigned long long> m_bOverload{0};
    std::atomic<unsigned long long> m_bOverloadRequested{0};
    std::atomic<unsigned long long> m_bImageError{0};
    std::atomic<unsigned int> m_dwImageErrorDocID{0};
    std::atomic<unsigned long long> m_bMicrError{0};
    std::atomic<unsigned int> m_dwMicrErrorDocID{0};
    unsigned long long m_bFeederStop = 0;
    unsigned long long m_bPocketFull = 0;
    unsigned long long m_bFeederLimitReset = 0;
    std::atomic<unsigned long long> m_bFeederLimitWait{0};
    std::atomic<unsigned long long> m_bImageTransferDone{0};
    unsigned long long m_bWaitingForPocket = 0;
    unsigned long long m_bFrankedPocketReady = 0;
    unsigned long long m_bFrankingFailed = 0;
    // Cleared by the polling thread at connection, read and set at StartFeeding.
    std::atomic<unsigned int> m_dwLastAutoCalibTick{0};
    // Documents in the track.
    LinkedList m_DocsList;
    _docinfo m_DocTemplate = {};
    std::atomic<unsigned int> m_dwDocProcessing{0};
    unsigned long long m_bDecisionSnippets = 0;
    unsigned long long m_bFrontSnippets = 0;
    unsigned long long m_bRearSnippets = 0;
    unsigned long long m_bRearDecisionSnippets = 0;
    unsigned long long m_bFrankedImage = 0;
    unsigned long long m_bF1Franked = 0;
    unsigned long long m_bF2Franked = 0;
    unsigned long long m_bDecisionImage = 0;
    unsigned int m_dwImageFormat[4] = {};
    unsigned long long m_bTrueColor = 0;
    unsigned int m_dwMicrDocID = 0;
    unsigned char m_MicrWaveform[32768] = {};

    // ---- images and code lines: state ----
    // The code-line area in a document's record: marker byte, then the text (line, NUL, marker, ...).
    struct CodelineArea {
        char* marker = nullptr;
        char* text = nullptr; // sizeof(_docinfo::szCodeline) bytes
        uint64_t* micrOcrRequested = nullptr;
    };
    bool codelineAreaOf(unsigned int docId, CodelineArea* area);
    bool formatSingleImages(unsigned int index, _IMG_BUFF_DESC* descriptor, const _ImageProperties& properties,
                            _docinfo* record);
    bool createG4(unsigned int index, _IMG_BUFF_DESC* descriptor, const _ImageProperties& properties, _docinfo* record);
    void sendImagesMessage(unsigned int docId, int event);
    int readIQARecord(unsigned int docId, bool values, unsigned int a, unsigned int b, int* out);
    unsigned char m_MicrProcessing[65536] = {};
    std::vector<double> m_MicrWaveformCentred; // mean removed
    std::vector<double> m_MicrWaveformCopy; // what the E-13B decoders get
    std::atomic<unsigned int> m_dwMicrSamples{0};
    char m_szLastCodeline[1000] = {};
    char m_cLastMarker = 0;
    std::atomic<unsigned long long> m_bWaveformFileHook{0};

    // ---- printing, franking and endorsement: state ----
    int sendQueued(unsigned int flag, uintptr_t* address);
    bool lookUpDocFranking(unsigned int docId, bool* requested, unsigned int position, unsigned int alignment,
                           unsigned int rotations);
    void frankingAtStart();
    void agpWarmingForRun(bool on);
    void frankingStep();
    VirtualEndorsement* templateEndorsement();
    bool printerSequenceExpected() const;
    unsigned char m_byPrinterStatus[4] = {};
    std::atomic<unsigned long long> m_bAgpWarmingAvailable{0};
    std::atomic<unsigned long long> m_bCartridgeInserted{0};
    std::atomic<unsigned int> m_dwCartridgeId{0};
    std::atomic<unsigned long long> m_bPrinterDataReady{0};
    std::atomic<unsigned long long> m_bPrinterDataRequested{0};
    std::atomic<unsigned long long> m_bVEDataReady{0};
    unsigned char m_byRenderCycle = 0;
    std::unique_ptr<VirtualEndorsement> m_pVirtualEndorsement;
    // The application's thread fills the pending list while the polling thread moves, drops and
    // resets the entries of both: every walk of them holds this lock.
    std::recursive_mutex m_VEListMutex;
    LinkedList m_VEPendingList;
    LinkedList m_VEQueue;
    unsigned int m_dwFrankingPosition = 25;
    unsigned int m_dwFrankingAlignment = 0;
    unsigned int m_dwFrankingRotations = 2;
    LinkedList m_FrankingList;
    std::atomic<unsigned long long> m_bFrankingRequested{0};
    FrankingLookup m_FrankingLookup;
    std::function<void(unsigned int*, int*)> m_BridgeProbe;
    int m_MainThreadWaitMs = 30000;

    // ---- calibration and diagnostics: state ----
    void createImageCalib();
    std::unique_ptr<CImageCalib> m_pImageCalib;

    // ---- maintenance: state ----
    unsigned int m_dwServiceWord = 0;
    char m_szServiceText[1] = {};
};

} // namespace SXEngine
