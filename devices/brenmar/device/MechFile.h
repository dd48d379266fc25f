#pragma once
// The mechanical configuration image in the scanner's EEPROM: a 140-byte header and numbered
// records, read through the cache file "Eeprom.dat", with built-in defaults per model.

#include "LqCommands.h"

#include <cstdint>

// The library's flag that lets the cache file be refreshed (set from the environment).
extern unsigned char fileWriteAllowed;

namespace brm {
// Which class's defaults a table stands for.
enum class MechModel { kLq202, kLq220, kLq23x, kZa440, kLq24x, kRe240, kLq1xx };
// Writes the default of a record for the model; the DefaultValue rule of every class.
unsigned MechDefaultValue(MechModel model, unsigned number, unsigned char* buffer, unsigned length);
constexpr unsigned kMechImageBuffer = 29416;
constexpr unsigned kMechImageLimit = 28416;
constexpr unsigned kMechHeaderLength = 140;
} // namespace brm

class MechFileBaseClass {
public:
    MechFileBaseClass();
    virtual int NewFile(unsigned char* spare, unsigned char* serial) = 0;
    virtual int ReadFile(unsigned char* spare) = 0;
    virtual unsigned DefaultValue(unsigned number, unsigned char* buffer, unsigned length) = 0;
    virtual ~MechFileBaseClass();
    MechFileBaseClass(const MechFileBaseClass&) = delete;
    MechFileBaseClass& operator=(const MechFileBaseClass&) = delete;

    int LoadMechStruct(unsigned number, unsigned char* buffer, unsigned length);
    int SaveMechConfig(unsigned number, unsigned char* data, unsigned length);
    unsigned char* LocateData(unsigned number, unsigned char* image, unsigned imageLength);

    uint32_t uiHeaderLength;
    uint32_t uiDataLength;
    char szSerial[64];
    char szModel[64];
    uint32_t uiGeneration;
    uint32_t uiImageLength;
    unsigned char* pImage;
    int32_t bPendingWrite;

protected:
    // The EEPROM steps of a family's command set.
    struct Eeprom {
        virtual ~Eeprom() = default;
        virtual int Load(unsigned char* buffer, unsigned short length) = 0;
        virtual int Save(unsigned char* data, unsigned short length) = 0;
        virtual int Info(char* buffer, unsigned length) = 0;
    };
    int StartImage(Eeprom& eeprom, unsigned char* serial, const char* model);
    int LoadImage(Eeprom& eeprom);

private:
    void DropImage();
    void TakeHeader();
};

// A family class: its command set over the family's pipe wrapper, its model text and defaults.
template <class Commands, class Pipe>
class MechFileFamily : public MechFileBaseClass {
public:
    MechFileFamily(Pipe* pipe, const char* model, brm::MechModel defaults)
        : commands(pipe), model_(model), defaults_(defaults) {}
    int NewFile(unsigned char* spare, unsigned char* serial) override {
        (void)spare;
        Access eeprom(commands);
        return StartImage(eeprom, serial, model_);
    }
    int ReadFile(unsigned char* spare) override {
        (void)spare;
        Access eeprom(commands);
        return LoadImage(eeprom);
    }
    unsigned DefaultValue(unsigned number, unsigned char* buffer, unsigned length) override {
        return brm::MechDefaultValue(defaults_, number, buffer, length);
    }

    Commands commands;

protected:
    // Records 64 to 68 from the model's table, the others from the family's.
    unsigned ModelDefault(brm::MechModel model, unsigned number, unsigned char* buffer, unsigned length) {
        if (number >= 64 && number <= 68)
            return brm::MechDefaultValue(model, number, buffer, length);
        return MechFileFamily::DefaultValue(number, buffer, length);
    }

private:
    struct Access : Eeprom {
        explicit Access(Commands& c) : c_(c) {}
        int Load(unsigned char* buffer, unsigned short length) override { return c_.LoadfromEeprom(buffer, length); }
        int Save(unsigned char* data, unsigned short length) override { return c_.SaveinEeprom(data, length); }
        int Info(char* buffer, unsigned length) override { return c_.GetInfo(buffer, length); }
        Commands& c_;
    };
    const char* model_;
    brm::MechModel defaults_;
};

class Lq202MechFile : public MechFileFamily<Lq202Commands, ScannerLQ22xInterface> {
public:
    explicit Lq202MechFile(ScannerLQ22xInterface* pipe) : MechFileFamily(pipe, "Lq202", brm::MechModel::kLq202) {}
};
class Lq220MechFile : public MechFileFamily<Lq220Commands, ScannerLQ22xInterface> {
public:
    explicit Lq220MechFile(ScannerLQ22xInterface* pipe) : MechFileFamily(pipe, "Lq220", brm::MechModel::kLq220) {}
};
class Lq23xMechFile : public MechFileFamily<Lq230Commands, ScannerLQ23xInterface> {
public:
    explicit Lq23xMechFile(ScannerLQ23xInterface* pipe) : MechFileFamily(pipe, "Lq230", brm::MechModel::kLq23x) {}
};
class Lq230MechFile : public Lq23xMechFile {
public:
    using Lq23xMechFile::Lq23xMechFile;
    unsigned DefaultValue(unsigned number, unsigned char* buffer, unsigned length) override {
        return ModelDefault(brm::MechModel::kLq23x, number, buffer, length);
    }
};
class Za440MechFile : public Lq23xMechFile {
public:
    using Lq23xMechFile::Lq23xMechFile;
    unsigned DefaultValue(unsigned number, unsigned char* buffer, unsigned length) override {
        return ModelDefault(brm::MechModel::kZa440, number, buffer, length);
    }
};
class Lq24xMechFile : public MechFileFamily<Re240Commands, ScannerLQ24xInterface> {
public:
    explicit Lq24xMechFile(ScannerLQ24xInterface* pipe) : MechFileFamily(pipe, "Re240", brm::MechModel::kLq24x) {}
};
class Re240MechFile : public Lq24xMechFile {
public:
    using Lq24xMechFile::Lq24xMechFile;
    unsigned DefaultValue(unsigned number, unsigned char* buffer, unsigned length) override {
        return ModelDefault(brm::MechModel::kRe240, number, buffer, length);
    }
};
class BRMLq1xxMechFile : public MechFileFamily<BRMLq100Commands, ScannerBRMLq1xxInterface> {
public:
    explicit BRMLq1xxMechFile(ScannerBRMLq1xxInterface* pipe)
        : MechFileFamily(pipe, "VU30", brm::MechModel::kLq1xx) {}
    int CreateDefaultValsFile(unsigned char*) { return 1; }
};
class BRMLq100MechFile : public BRMLq1xxMechFile {
public:
    using BRMLq1xxMechFile::BRMLq1xxMechFile;
};
