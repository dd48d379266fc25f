#pragma once
// The control function of the stand-in for the outside OCR library: the tests script its answers
// and read back what it was asked.

extern "C" {

struct LumocStandInScript {
    // ocr_set_config_folder answers 0 for this folder (or for every folder when it is "*"), 7 otherwise.
    char acceptedFolder[1024];
    // ocr_read_from_bitmap's answer, and the text it writes.
    int readResult;
    char text[512];
    // How many bytes of the text it copies (at most the capacity): -1 for the text and its
    // terminator; more than the text's length repeats its last character without a terminator.
    int textBytes;
    char version[64];
};

struct LumocStandInRecord {
    int sessionsOpened;
    int sessionsClosed;
    int openSessions;
    int lastOpenKind;
    int textAreas;
    int lastTextArea[6];
    int folderCalls;
    char lastFolder[1024];
    int lastFolderLength;
    int reads;
    int lastReadSession;
    int lastReadArea;
    int lastBitmapSize;
    int lastFlag;
    int lastLevel;
    int lastSecondFlag;
    int lastCapacity;
    int textAreaQueries;
};

// With a script: takes it and clears the record. Always: the record so far (a copy).
LumocStandInRecord lumoc_standin_control(const LumocStandInScript* script);
}
