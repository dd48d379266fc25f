#pragma once
// The devices the engines report, with the public and internal ids of the started ones. Every
// operation runs under one recursive mutex; the refresh asks the engines without it and applies
// their answers under it.

#include "ScryonApi.h"

#include <pthread.h>

class CDeviceEngine;

class CDeviceList {
public:
    static constexpr int kCapacity = 96;
    static constexpr int kEngineRecords = 32;

    CDeviceList();
    ~CDeviceList();
    CDeviceList(const CDeviceList&) = delete;
    CDeviceList& operator=(const CDeviceList&) = delete;

    void ResetDeviceList();
    bool InsertDevice(int type, const char* serial);
    void DeleteDevice(int index);
    int FindSerialNumber(int type, const char* serial);
    static bool FindSerialNumber(const char* serial, const SKAPI_USB_DEVICE* records);
    int GetDeviceType(const char* serial);
    DWORD GetDeviceID(int type, const char* serial);
    BOOL IsConnected(int type, const char* serial);
    DWORD FindNextDeviceID();
    bool StartUpDevice(int type, const char* serial, DWORD internalId, DWORD* id);
    bool ShutDownDevice(int type, const char* serial);
    int GetSerialNumberFromDeviceID(DWORD id, DWORD* internalId, int* type, char* serial, int capacity);
    bool GetMemDeviceList(DeviceListStruct* list, DWORD capacity, DWORD* count);
    // engines: the three bindings by engine type (null entries skipped).
    bool UpdateDeviceList(CDeviceEngine* const* engines);

private:
    class Lock {
    public:
        explicit Lock(pthread_mutex_t* mutex);
        ~Lock();

    private:
        pthread_mutex_t* m_Mutex;
    };

    DeviceListStruct m_Entries[kCapacity];
    unsigned int m_Count = 0;
    pthread_mutex_t* m_Mutex = nullptr;
};
