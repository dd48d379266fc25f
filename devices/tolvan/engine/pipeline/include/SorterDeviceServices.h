#pragma once
// What the worker threads ask of their scanner's device object. SXEngine::SorterDevice implements
// it; the threads hold it as this interface and never as the concrete class.

#include "LinkedList.h"

// The device object's document record; declared at global scope like the engine's other records.
struct _docinfo;

namespace SXEngine {

class SorterDeviceServices {
public:
    virtual ~SorterDeviceServices() = default;

    // The USB polling thread.
    virtual unsigned int pollingUSB() = 0;         // one polling step; the result is not used
    virtual unsigned long hostDisconnection() = 0; // tells the scanner the host goes away
    virtual unsigned long usbDisconnect() = 0;     // closes the connection, posts event 1 confirmed

    // The bridge thread's bookkeeping of a document's application messages.
    virtual bool setMessage(unsigned int docId, unsigned int message, unsigned long anyThread) = 0;
    virtual bool setMessageComplete(unsigned int docId, unsigned int message) = 0;
    virtual bool getMessageComplete(unsigned int docId, unsigned int message, unsigned long* done) = 0;
    virtual bool isUpStreamCompleted(unsigned int docId) = 0;
    virtual bool getUpStreamCompletedStatus(unsigned int docId, unsigned long* completed) = 0;
    virtual bool IQAProcessing(unsigned int docId, unsigned long* performed) = 0;
    virtual bool setCompImageComplete(unsigned int docId, unsigned long front) = 0;
    virtual bool completeSnippets(unsigned int docId, unsigned long front) = 0;
    virtual bool nullifyImagePointers(unsigned int docId) = 0;
    // copy may be null: only the answer is wanted.
    virtual bool isDocCompleted(_docinfo* copy, unsigned int docId) = 0;
    virtual bool killDocument(unsigned int docId, _docinfo* record) = 0;
    virtual bool addVEToTheQueue() = 0;
    virtual unsigned long checkFrankingData(unsigned int docId) = 0;
    virtual void reportException(const char* file, int line, unsigned int code, unsigned int docId) = 0;
    virtual void signalOverloadCondition(const char* file, int line, unsigned int docId) = 0;

    // Device state shared with the threads (each read or written as one atomic word).
    virtual bool isPrinterEnabled() = 0;
    virtual bool isPrinterDataRequested() = 0; // m_bPrinterDataRequested
    virtual void setPrinterDataRequested(bool requested) = 0;
    virtual void setPrinterDataReady(bool missing) = 0; // m_bPrinterDataReady: the data did not come
    virtual bool isAlternativePrinterData() = 0;        // bit 0x10000 of the parameters' option word
    virtual unsigned int getSpeedDPM() = 0;             // documents per minute
    virtual unsigned int getDPMThreshold() = 0;         // printer-data speed threshold, 60 by default
    virtual void setImageError(unsigned int docId) = 0; // m_bImageError and m_dwImageErrorDocID
    // Magnetic-card results: each item's data is a cmnMalloc block of at least 8 bytes (status and
    // length first); the bridge frees it with cmnFree when it removes the item.
    virtual LinkedList* getMagCardList() = 0;
};

} // namespace SXEngine
