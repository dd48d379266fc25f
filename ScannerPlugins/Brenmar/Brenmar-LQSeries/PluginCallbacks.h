#pragma once
// The functions the scanner library calls back, exported under their own names.

#include "BrmAPI.h"

#define PELLIX_LQ_EXPORT __attribute__((visibility("default")))

extern "C" {
PELLIX_LQ_EXPORT int BRMSort_PocketCallBack(unsigned long data);
PELLIX_LQ_EXPORT int BRMStart_FeedCallBack(unsigned long data);
PELLIX_LQ_EXPORT int SmartButton1_CallBack(unsigned long data);
PELLIX_LQ_EXPORT int SmartButton2_CallBack(unsigned long data);
PELLIX_LQ_EXPORT int SmartButton3_CallBack(unsigned long data);
PELLIX_LQ_EXPORT int CleanDone_CallBack(unsigned long data);
PELLIX_LQ_EXPORT int CleanAbort_CallBack(unsigned long data);
PELLIX_LQ_EXPORT int Disconnect_CallBack(unsigned long data);
PELLIX_LQ_EXPORT int Connect_CallBack(unsigned long data);
PELLIX_LQ_EXPORT int BRMDebug_LogCallBack(char* text);
PELLIX_LQ_EXPORT extern const int32_t g_KELDErrorValues[117];
PELLIX_LQ_EXPORT extern const char* const g_KELDErrorStrings[117];
}

// The debug-text callback as the library registers it: the library hands the text's address as
// the event data.
BrmAPI::BrmCallBackType DebugLogCallBack();
