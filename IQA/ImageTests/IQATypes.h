#pragma once
// Values shared by the whole library.

enum IQASides : long {
    IQAFront = 0,
    IQARear = 1,
};

// -2 is a bitonal image the scanner made from the greyscale image of the same side; it is held in
// the bitonal slot.
enum IQAColorTypes : long {
    IQAPreBinarized = -2,
    IQABitonal = 0,
    IQAGrayscale = 1,
    IQAColor = 2,
};

enum ProcessedImageTypes {
    BinarizedImage = 0,
    DeliveredImage = 1,
};

// Where a record's image comes from.
enum ImageSource {
    ImageSourceFilePage = 0,
    ImageSourceMemory = 1,
    ImageSourceOtherRecord = 2,
};

enum IQAErrors : int {
    IQAError_NoError = 0,
    IQAError_NotInitialized = 1,
    IQAError_UnableToInitializeImageLibrary = 2,
    IQAError_InvalidImageSide = 3,
    IQAError_InvalidImageColorType = 4,
    IQAError_InvalidTestNumber = 5,
    IQAError_InvalidTestID = 6,
    IQAError_InvalidTestResultID = 7,
    IQAError_InvalidTestResultNumber = 8,
    IQAError_InvalidTestFailureNumber = 9,
    IQAError_Disabled = 10,
    IQAError_FileDoesNotExist = 11,
    IQAError_UnableToWriteToFile = 12,
    IQAError_UnableToReadFromFile = 13,
    IQAError_UnableToUseImage = 14,
};

// The text of an error code; null outside 0..14.
const char* IQAErrorText(int error);
