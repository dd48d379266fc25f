#pragma once
// Endorsement printing: a bitmap or a text printed on the following items, and batch printing, a
// text with a counter rendered again before each item.

namespace brm {

int funcLQ200SendPrtBmpFile(const char* name, int position, int mode);
int funcLQ200SendPrtBmpString(const char* text, int position, int mode);
int BRMBatchPrintString(const char* text, unsigned position, unsigned mode, int counter, int increment);
int BRMBatchPrintBMP(const char* text, unsigned position, unsigned mode, int counter, int increment, int textHeight,
                     int xOffset, int yOffset, int bold, int italic, const char* fontName);
int BRMBatchPrintLimit(int limit, int reset);
int BRMBatchPrintNextCounter();
int BRMAdjustBatchCounter(unsigned kind, int value);
int BatchPrintStringEx(int direction, unsigned char documentId);
int BatchPrintStringExReset(unsigned char documentId);
int SetInitialPW7200BatchCounter();

} // namespace brm
