#pragma once
// The record of one document in the track and the states of the feeding state machine.

#include "BufferManager.h"
#include "IqaMac.h"

#include <cstdint>

namespace SXEngine {

enum FeedingState : unsigned int {
    FEED_STATE_IDLE = 0,
    FEED_STATE_WAIT_SET_POCKET = 1,
    FEED_STATE_START_FEEDING = 2,
    FEED_STATE_STOP_FEEDING = 3,
    FEED_STATE_FEED_DOC = 4,
    FEED_STATE_WAIT_FEED_DONE = 5,
    FEED_STATE_WAIT_FEEDER = 8,
    FEED_STATE_DELAY_HAND_DROP = 9,
    FEED_STATE_WAIT_IMAGE_TRANSFER_COMPLETE = 10,
    FEED_STATE_CHECK_FEEDING = 11,
    FEED_STATE_WAIT_PRINTER = 12,
    FEED_STATE_WAIT_FEEDER_EMPTY = 13,
    FEED_STATE_WAIT_POCKET_RESTART = 14,
    FEED_STATE_WAIT_PRINTER_RESTART = 15,
    FEED_STATE_FEED_PAUSE = 16,
    FEED_STATE_WAIT_FRANKING = 17,
};

// Bits of the run's processing word, sent with every feed command.
enum : unsigned int {
    DOCPROC_MICR = 0x2,
    DOCPROC_FRONT_IMAGE = 0x4,
    DOCPROC_REAR_IMAGE = 0x8,
    DOCPROC_PRINTER = 0x10,
    DOCPROC_FRANKING = 0x20,
    DOCPROC_BEFORE_DECISION = 0x40,
    DOCPROC_REAR_DECISION_SNIPPETS = 0x80,
    DOCPROC_TRAILING_EDGE = 0x200,
    DOCPROC_FRONT_TRUE_COLOR = 0x400,
    DOCPROC_REAR_TRUE_COLOR = 0x800,
    DOCPROC_MICR_OCR = 0x1000,
    DOCPROC_DOTRIX = 0x8000,
    DOCPROC_FRANKED_IMAGE = 0x10000,
    DOCPROC_FRANKING_PER_DOC = 0x20000,
};

} // namespace SXEngine

struct _FrankingData {
    uint64_t bRequested;
    uint64_t bSent;
    uint32_t dwPosition;
    uint32_t dwAlignment;
    uint32_t dwRotations;
};

struct _DocImage {
    unsigned char* pData;
    uint32_t dwLength;
};

struct _DocWorkImage {
    _IMG_BUFF_DESC desc;
    unsigned char* pData;
    uint32_t dwSize;
};

// Flags are 64-bit words used as booleans. Zeroed before use; copied from the run's template.
struct _docinfo {
    uint32_t dwID;
    uint32_t dwLength;
    uint64_t bUpStreamCompleted;
    _FrankingData FrkData;
    uint64_t bMicrRequested;
    char cRejectSymbol;
    char szCodeline[1000];
    uint64_t bMicrOcr;
    uint64_t bMicrCompleted;
    uint64_t bFrontImageRequested;
    uint64_t bFrontImageCompleted;
    uint64_t bFrontImageNotFranked;
    uint64_t bFrankedImage;
    uint64_t bRearImageRequested;
    uint64_t bRearImageCompleted;
    uint32_t dwImages;
    uint32_t dwFrontFormats;
    uint32_t dwRearFormats;
    uint32_t dwFrontImagesDone;
    uint32_t dwRearImagesDone;
    uint32_t dwTransferCnt[2];
    _DocImage Images[5];
    _DocWorkImage WorkImages[5];
    uint64_t bDecisionImageRequested;
    uint64_t bDecisionImageCompleted;
    uint32_t dwFrankedImages;
    uint32_t dwDecisionImages;
    uint32_t dwDecisionImagesDone;
    uint64_t bFrontSnippets;
    uint32_t dwFrontSnippets;
    uint64_t bFrontSnippetsCompleted;
    uint32_t dwFrontDecisionSnippets;
    uint64_t bFrontDecisionSnippets;
    uint64_t bFrontDecisionSnippetsCompleted;
    uint64_t bRearSnippets;
    uint32_t dwRearSnippets;
    uint64_t bRearSnippetsCompleted;
    uint32_t dwRearDecisionSnippets;
    uint64_t bRearDecisionSnippets;
    uint64_t bRearDecisionSnippetsCompleted;
    uint32_t dwPocket;
    uint64_t bPocketAssigned;
    uint64_t bInPocket;
    uint64_t bItemOutputDone;
    uint64_t bInPocketReported;
    uint64_t bDocCompletedSent;
    uint64_t bMsgSent[14];
    _A2iARC_ImageQualityResults Iqa[4]; // per image index
    uint64_t bFrontIqaDone[2];          // images 0 and 1
    uint64_t bRearIqaDone[2];           // images 2 and 3
};
