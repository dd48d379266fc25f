// Texts of the front library's codes: its own errors, USB, device and engine-interface errors, and
// the sorter error words of the Scryon families, the Q:Mark family and the Scryon Halvo.

#include "TolvanAPIWrapper.h"

#include "PluginLogging.h"

#include <map>

PELLIX_PLUGIN_FILE_LOG()

namespace {

using Table = std::map<uint32_t, const char*>;

std::string Lookup(const Table& table, uint32_t code) {
    auto row = table.find(code);
    return row != table.end() ? row->second : "Unknown(" + std::to_string(code) + ")";
}

// A field of a sorter word: its name, or "Unknown" outside the table.
const char* Field(const Table& table, uint32_t value) {
    auto row = table.find(value);
    return row != table.end() ? row->second : "Unknown";
}

const Table SkApiErrors = {
    {0, "SKAPI_ERR_NONE"},          {1, "SKAPI_ERR_ENGINE_LOAD_FAILED"}, {2, "SKAPI_ERR_FUNCTION_NOT_SUPPORTED"},
    {3, "SKAPI_ERR_INVALID_PARAM"}, {4, "SKAPI_ERR_INTERNAL"},           {5, "SKAPI_ERR_DEVICEID"},
    {6, "SKAPI_ERR_API_LOCKED"},
};

const Table UsbErrors = {
    {0, "USB_ERR_NONE"},
    {35, "_USB_ERR_LENGTH"},
    {341, "USB_ERR_INVALID_DEVICE_NAME"},
    {342, "USB_ERR_OPEN_DRIVER"},
    {343, "USB_ERR_CLOSE_DRIVER"},
    {344, "USB_ERR_GET_PIPE_INFO"},
    {345, "USB_ERR_GET_DEVICE_DESCRIPTOR"},
    {346, "USB_ERR_DEVICE_IO_CONTROL"},
    {347, "USB_ERR_WRITE_BULK"},
    {348, "USB_ERR_READ_BULK"},
    {349, "USB_ERR_WRITE_CONTROL"},
    {350, "USB_ERR_READ_CONTROL"},
    {351, "USB_ERR_GET_LINK_STATE"},
    {352, "USB_ERR_SEND_LINK_MESSAGE"},
    {353, "USB_ERR_RECEIVE_LINK_MESSAGE"},
    {354, "USB_ERR_PROGRAM_FPGA"},
    {355, "USB_ERR_CHECK_FPGA"},
    {356, "USB_ERR_WRITE_E2PROM"},
    {357, "USB_ERR_READ_E2PROM"},
    {358, "USB_ERR_SET_TIME_LEDS"},
    {359, "USB_ERR_SET_GAINS"},
    {360, "USB_ERR_SET_OFFSETS"},
    {361, "USB_ERR_WRITE_DMA_BULK"},
    {362, "USB_ERR_READ_DMA_BULK_PARAM"},
    {363, "USB_ERR_READ_DMA_BULK_SETUP"},
    {364, "USB_ERR_READ_DMA_BULK_PHASE1"},
    {365, "USB_ERR_READ_DMA_BULK_PHASE2"},
    {366, "USB_ERR_READ_DMA_BULK_CLEAR"},
    {367, "USB_ERR_READ_ID_CARD"},
    {368, "USB_ERR_WRITE_ID_CARD"},
    {369, "USB_ERR_SET_DPM"},
    {371, "USB_INVALID_DEVICE"},
    {372, "USB_SYSTEM_ERROR"},
    {374, "USB_ERR_INTERNAL_ERROR"},
};

const Table DeviceErrors = {
    {0, "DEVICE_ERR_NONE"},
    {54, "DEVICE_ERR_EXTENDED_PARMS"},
    {55, "DEVICE_ERR_LIFT"},
    {287, "DEVICE_ERR_UNKNOWN_SORTER_ERROR"},
    {288, "DEVICE_ERR_USB"},
    {289, "DEVICE_ERR_USB_RX_CRC"},
    {290, "DEVICE_ERR_WAIT_FEED_DONE_TIMEOUT"},
    {291, "DEVICE_ERR_WAIT_LAST_DOC_POCKETED_TIMEOUT"},
    {292, "DEVICE_ERR_READ_SORTER_STATUS"},
    {293, "DEVICE_ERR_SORTER_ERROR_PENDING"},
    {294, "DEVICE_ERR_COMMUNICATION_FAILURE"},
    {295, "DEVICE_ERR_FEED_FAILURE"},
    {296, "DEVICE_ERR_FULL_POCKET"},
    {297, "DEVICE_ERR_SAFETY"},
    {298, "DEVICE_ERR_GET_LAST_DOC_POCKETED_ID"},
    {299, "DEVICE_ERR_FEED_DOCUMENT"},
    {300, "DEVICE_ERR_TRACK_NOT_CLEAR"},
    {301, "DEVICE_ERR_SET_POCKET"},
    {302, "DEVICE_ERR_GET_LAST_DOC_ID"},
    {303, "DEVICE_ERR_READ_MICR_SIZE"},
    {304, "DEVICE_ERR_READ_MICR_WAVEFORM_CHUNK"},
    {305, "DEVICE_ERR_DIFFERENT_MICR_SIZE"},
    {306, "DEVICE_ERR_MICR_BUFFER_OVERFLOW"},
    {307, "DEVICE_ERR_MICR_READING"},
    {308, "DEVICE_ERR_ACQUISITION_FAILED"},
    {309, "DEVICE_ERR_COMPRESSION_ERR"},
    {310, "DEVICE_ERR_READ_ERROR"},
    {311, "DEVICE_ERR_CREATE_COMPENSATION_TABLES"},
    {312, "DEVICE_ERR_ID_CARD"},
    {313, "DEVICE_ERR_DEVICE_ENABLING"},
    {314, "DEVICE_ERR_LOADING_OCR"},
    {315, "DEVICE_ERR_CONNECTION_TIMEOUT"},
    {316, "DEVICE_ERR_FEEDER_EMPTY"},
    {317, "DEVICE_ERR_FREE_TRACK_FAILED"},
    {318, "DEVICE_ERR_SOFTWARE_OVERLOAD"},
    {319, "DEVICE_ERR_STANDBY"},
    {320, "DEVICE_ERR_NOT_COMPATIBLE_FW"},
    {321, "DEVICE_ERR_INVALID_SEND_PRINTER"},
    {322, "DEVICE_ERR_UNSUPPORTED_ID_CARD"},
    {323, "DEVICE_ERR_INVALID_PARAMETERS"},
    {324, "DEVICE_ERR_FEEDER_LIMIT"},
    {325, "DEVICE_ERR_WAITING_FEEDER_EMPTY"},
    {326, "DEVICE_ERR_FEEDER_LIMIT_RESET"},
    {327, "DEVICE_ERR_NOT_AVAILABLE_MAX_DPM"},
    {328, "DEVICE_ERR_NOT_CALIBRATED_IMAGE"},
    {329, "DEVICE_ERR_UPGRADE_UNSUCCESSFUL"},
    {330, "DEVICE_ERR_NO_PREREQUISITE_FOR_UPGRADE"},
    {333, "DEVICE_ERR_BUTTON_STOP"},
    {334, "DEVICE_ERR_BUTTON_JAM"},
    {335, "DEVICE_ERR_INVALID_STATE"},
    {336, "DEVICE_ERR_DEFAULT_POCKET"},
    {337, "DEVICE_ERR_US_DFD_SELF_TEST"},
    {338, "DEVICE_ERR_MISSING_FRANKING"},
    {339, "DEVICE_ERR_FRANKING_FAILED"},
};

const Table EngineErrors = {
    {0, "API_ERR_NONE"},
    {257, "API_ERR_DEVICE_CREATE"},
    {258, "API_ERR_BRIDGE_THREAD"},
    {259, "API_ERR_POLLING_THREAD"},
    {260, "API_ERR_COMPRESSION_THREAD"},
    {261, "API_ERR_OCR_MANAGER"},
    {262, "API_ERR_OCR_NOT_ENABLED"},
    {263, "API_ERR_BUFF_ALLOC"},
    {264, "API_ERR_NO_USB_PORT_AVAILABLE"},
    {265, "API_ERR_LOG"},
    {266, "API_ERR_INVALID_DEV_ID"},
    {267, "API_ERR_INVALID_DEV_OBJ"},
    {268, "API_ERR_INVALID_PARAM"},
    {269, "API_ERR_INVALID_STATE"},
    {270, "API_ERR_DEVICE"},
    {271, "API_ERR_USB"},
};

// The Scryon families' word: class, peripheral, error, jam point (bytes 3 to 0).
const Table ScryonClasses = {
    {0, "ERR_GENERAL"}, {1, "ERR_COMM"}, {2, "ERR_INIT"}, {3, "ERR_PERIPHERAL"}, {4, "ERR_TRANSPORT"},
};
const Table ScryonPeripherals = {
    {0, "GENERAL"},         {1, "COMMUNICATION"}, {2, "READER_MODULE"}, {3, "ENCODER_MODULE"}, {4, "SORTER_MODULE"},
    {5, "MICR_DEVICE"},     {6, "IMAGE"},         {7, "PRINTER1"},      {8, "PRINTER2"},       {9, "ENCODING_DEVICE"},
    {10, "IMAGE2"},         {11, "DROP_STATION"}, {12, "OCR"},          {13, "BARCODE"},       {14, "MOTOR"},
};
const Table ScryonCommErrors = {
    {0, "ERR_NONE"},   {1, "ERR_CHECKSUM"}, {2, "ERR_UNKNOWN_CMD"},   {3, "ERR_INVALID_CMD"}, {4, "ERR_DOC_ID"},
    {5, "ERR_POCKET"}, {6, "ERR_SOURCE"},   {7, "ERR_PREV_POCKET"}, {8, "ERR_PARAM"},
};
const Table ScryonInitErrors = {{0, "ERR_NONE"}, {1, "ERR_INIT_PHOTOS"}};
const Table ScryonPeripheralErrors = {{0, "ERR_NONE"}, {1, "ERR_OPENED_COVER"}};
const Table ScryonTransportErrors = {
    {0, "ERR_NONE"},           {1, "ERR_DOC_LOST"},        {2, "ERR_DOC_LENGTH"},     {3, "ERR_DOC_FEED"},
    {4, "ERR_FREE_TRACK"},     {5, "ERR_DOC_DEST"},        {6, "ERR_FULL_POCKET"},    {7, "ERR_OPEN_POCKET"},
    {8, "ERR_DOUBLE_FEEDING"}, {9, "ERR_DEFAULT_POCKET"},  {10, "ERR_BUSY_PHOTO"},    {11, "ERR_PRINTER"},
    {12, "ERR_IMAGE"},         {13, "ERR_BUFFER_BUSY"},    {14, "ERR_BUTTON_STOP"},   {15, "ERR_BUTTON_JAM"},
    {16, "ERR_DOC_IN_ADVANCE"}, {17, "ERR_DOC_SHORT"},     {18, "ERR_FRANKING"},      {19, "ERR_NO_MICROPERF"},
    {20, "ERR_TWO_DOC_FEED"},  {21, "ERR_V1_REPOCKETING"},
};

const Table MarkErrorCodes = {
    {1, "ERR_FEED_FAILURE"}, {2, "ERR_DOC_LOST"},      {3, "ERR_DOC_TOO_SHORT"}, {4, "ERR_DOC_TOO_LONG"},
    {5, "ERR_BUSY_TRACK"},   {6, "ERR_SCANNER_FLIP"},  {7, "ERR_MULTIPLE_FEED"},
};

// The Halvo word: class, error, peripheral, jam point (bytes 3 to 0).
const Table HalvoClasses = {
    {1, "ERR_CLASS_GENERAL"},    {2, "ERR_CLASS_COMUNICATION"}, {3, "ERR_CLASS_INITIALIZATION"},
    {4, "ERR_CLASS_PERIPHERAL"}, {5, "ERR_CLASS_TRANSPORT"},
};
const Table HalvoPeripherals = {
    {0, "ERR_BY_GENERAL_MODULE"},      {1, "ERR_BY_COMMUNICATION_MODULE"},   {2, "ERR_BY_READER_MODULE"},
    {3, "ERR_BY_ENCODER_MODULE"},      {4, "ERR_BY_SORTER_MODULE"},          {5, "ERR_BY_MICR_MODULE"},
    {6, "ERR_BY_IMAGE_MODULE"},        {7, "ERR_BY_PRINTER1_MODULE"},        {8, "ERR_BY_PRINTER2_MODULE"},
    {9, "ERR_BY_ENCODING_MODULE"},     {10, "ERR_BY_IMAGE2_MODULE"},         {11, "ERR_BY_DROP_STATION"},
    {12, "ERR_BY_OCR_MODULE"},         {13, "ERR_BY_BARCODE_MODULE"},        {14, "ERR_BY_MOTOR_MODULE"},
    {15, "ERR_BY_OPTICAL_ENCODER_MODULE"}, {16, "ERR_BY_COVER_MODULE"},      {17, "ERR_BY_LID_MODULE"},
    {18, "ERR_BY_BATTERY_MODULE"},     {19, "ERR_BY_FEEDER_MODULE"},         {20, "ERR_BY_FEEDER2_MODULE"},
};
const Table HalvoCommErrors = {
    {0, "ERR_NONE"},          {2, "ERR_DUE_TO_UNKNOWN_CMD"}, {3, "ERR_DUE_TO_INVALID_CMD"}, {4, "ERR_DUE_TO_DOC_ID"},
    {5, "ERR_DUE_TO_POCKET"}, {6, "ERR_DUE_TO_SOURCE"},      {7, "ERR_DUE_TO_PREV_POCKET"}, {8, "ERR_DUE_TO_PARAM"},
};
const Table HalvoInitErrors = {{0, "ERR_Ntwo"}, {1, "ERR_INIT_PHOTOS"}};
const Table HalvoPeripheralErrors = {
    {0, "ERR_NONE"},
    {1, "ERR_DUE_TO_OPENED_COVER"},
    {2, "ERR_DUE_TO_CLOSED_COVER"},
    {3, "ERR_DUE_TO_BATTERY_LOW"},
    {4, "ERR_DUE_TO_PRINTER_LIFT"},
};
const Table HalvoTransportErrors = {
    {1, "ERR_DUE_TO_DOC_LOST"},         {2, "ERR_DUE_TO_DOC_TOO_LONG"},     {3, "ERR_DUE_TO_DOC_TOO_SHORT"},
    {4, "ERR_DUE_TO_DOC_FEED"},         {5, "ERR_DUE_TO_FREE_TRACK"},       {6, "ERR_DUE_TO_DOC_DEST"},
    {7, "ERR_DUE_TO_FULL_POCKET"},      {8, "ERR_DUE_TO_OPEN_POCKET"},      {9, "ERR_DUE_TO_DOUBLE_FEEDING"},
    {10, "ERR_DUE_TO_DEFAULT_POCKET"},  {11, "ERR_DUE_TO_BUSY_PHOTO"},      {12, "ERR_DUE_TO_PRINTER"},
    {13, "ERR_DUE_TO_IMAGE"},           {14, "ERR_DUE_TO_BUFFER_BUSY"},     {15, "ERR_DUE_TO_FRANKING"},
    {16, "ERR_DUE_TO_FEED_FAILURE"},    {17, "ERR_DUE_TO_TRACK"},           {18, "ERR_DUE_TO_SCANNER_FLIP"},
    {19, "ERR_DUE_TO_MULTIPLE_FEED"},   {20, "ERR_DUE_TO_MOTOR_STUCK"},     {21, "ERR_DUE_TO_HOST_DISCON"},
    {22, "ERR_DUE_TO_FULL_FEEDER"},     {23, "ERR_DUE_TO_PREFEED_FAILURE"},
};

uint32_t Byte(uint32_t word, int index) { return (word >> (8 * index)) & 0xFF; }

std::string LongForm(const char* cls, const char* peripheral, const char* error, uint32_t jamPoint) {
    return std::string("Class(") + cls + "), Peripheral(" + peripheral + "), Error(" + error + "), JamPoint(" +
           std::to_string(jamPoint) + ")";
}

} // namespace

std::string TolvanAPI::qdr_GetSkApiErrorString(uint32_t code) { return Lookup(SkApiErrors, code); }

std::string TolvanAPI::qdr_GetSkApiUSBErrorString(uint32_t code) { return Lookup(UsbErrors, code); }

std::string TolvanAPI::qdr_GetSkApiDeviceErrorString(uint32_t code) { return Lookup(DeviceErrors, code); }

std::string TolvanAPI::qdr_GetSkApiEngineErrorString(uint32_t code) { return Lookup(EngineErrors, code); }

namespace {

// Where a family's sorter error code keeps its fields, and the texts of its four error classes
// (class numbers firstClass to firstClass + 3).
struct SorterCodeLayout {
    int errorByte, peripheralByte;
    uint32_t firstClass;
    const char* general;
    const Table* classErrors[4];
    const Table& classes;
    const Table& peripherals;
};

const SorterCodeLayout ScryonLayout = {1, 2, 1, "ERR_GENERAL",
                                       {&ScryonCommErrors, &ScryonInitErrors, &ScryonPeripheralErrors,
                                        &ScryonTransportErrors},
                                       ScryonClasses, ScryonPeripherals};
const SorterCodeLayout HalvoLayout = {2, 1, 2, "ERR_CLASS_GENERAL",
                                      {&HalvoCommErrors, &HalvoInitErrors, &HalvoPeripheralErrors,
                                       &HalvoTransportErrors},
                                      HalvoClasses, HalvoPeripherals};

const char* ClassError(const SorterCodeLayout& layout, uint32_t code) {
    const uint32_t cls = Byte(code, 3);
    if (cls < layout.firstClass || cls >= layout.firstClass + 4)
        return layout.general;
    return Field(*layout.classErrors[cls - layout.firstClass], Byte(code, layout.errorByte));
}

std::string LongFormOf(const SorterCodeLayout& layout, uint32_t code) {
    return LongForm(Field(layout.classes, Byte(code, 3)), Field(layout.peripherals, Byte(code, layout.peripheralByte)),
                    ClassError(layout, code), Byte(code, 0));
}

} // namespace

std::string TolvanAPI::qdr_GetSkApiSorterErrorString(uint32_t code, bool shortForm) {
    if (shortForm)
        return ClassError(ScryonLayout, code);
    const std::string text = LongFormOf(ScryonLayout, code);
    mLog.Log(text);
    return text;
}

std::string TolvanAPI::qdr_GetMarkSorterErrorString(uint32_t code, bool shortForm) {
    const std::string errorText = Field(MarkErrorCodes, Byte(code, 2));
    const std::string text = shortForm ? errorText
                                       : "MotorStall(" + std::to_string(Byte(code, 3)) + "), ErrorCode(" + errorText +
                                             "), PassIndex(" + std::to_string(Byte(code, 1)) + "), SensorIndex(" +
                                             std::to_string(Byte(code, 0)) + ")";
    mLog.Log(text);
    return text;
}

std::string TolvanAPI::qdr_GetHalvoSorterErrorString(uint32_t code, bool shortForm) {
    if (shortForm)
        return ClassError(HalvoLayout, code);
    const std::string text = LongFormOf(HalvoLayout, code);
    mLog.Log(text);
    return text;
}
