#include "Records.h"

namespace brm::tpl {

namespace {

using K = FieldKind;
using List = std::vector<Field>;

Field F(K kind, uint16_t count = 1) {
    return Field{kind, count};
}

const List kSlot38 = {F(K::kU8, 2), F(K::kU16, 6)};

List Status38() {
    List l = {F(K::kU16, 3)};
    l.insert(l.end(), kSlot38.begin(), kSlot38.end());
    l.insert(l.end(), kSlot38.begin(), kSlot38.end());
    l.push_back(F(K::kU16, 2));
    return l;
}

// Two halves of 32 steps {speed, count}, each decoded only whole.
List Ramps(K speed, uint16_t half) {
    List l;
    for (int part = 0; part < 2; ++part) {
        l.push_back(F(K::kGroup, half));
        for (int step = 0; step < 32; ++step) {
            l.push_back(F(speed));
            l.push_back(F(K::kU8));
        }
    }
    return l;
}

// The image mechanics fields of the 24x up to "PosRear" (the 23x record).
List ImageMechanics66() {
    return {F(K::kU16, 12), F(K::kU16, 4), F(K::kU16, 4), F(K::kU8, 3),
            F(K::kU16, 4),  F(K::kU16, 4), F(K::kU8, 3),  F(K::kU16, 2)};
}

// The scan mechanics fields of the 24x up to "PreSync Position" (the 23x record).
List ScanMechanics34() {
    return {F(K::kU16, 3), F(K::kU8, 2),  F(K::kU16), F(K::kU8),  F(K::kU16, 4),
            F(K::kU8, 2),  F(K::kU16, 3), F(K::kU8),  F(K::kU32), F(K::kU16)};
}

const List kPrinterHead = {F(K::kU16), F(K::kU8), F(K::kU16, 6)};

// Ids that carry no record: built as a 4-byte vector, accepted without a change.
void Empty(DescriptorCodec& c, uint16_t id, bool accept) {
    c.Add(id, nullptr, 0, true, {}, accept, {});
}

template <size_t N> void Both(DescriptorCodec& c, uint16_t id, uint8_t (&record)[N], const List& fields) {
    c.Add(id, record, N, true, fields, true, fields);
}

template <size_t N> void SendOnly(DescriptorCodec& c, uint16_t id, uint8_t (&record)[N], const List& fields) {
    c.Add(id, record, N, true, fields, false, {});
}

} // namespace

void Register(DescriptorCodec& c, Lq24xRecords& r) {
    Empty(c, 0x01, true);
    c.Add(0x02, r.status, sizeof r.status, true, Status38(), true, Status38(), true);
    Empty(c, 0x03, true);
    c.Add(0x04, r.deviceData, sizeof r.deviceData, true, {}, true, {F(K::kU32), F(K::kU16, 3)});
    c.Add(0x05, r.counter, sizeof r.counter, true, {}, true, {F(K::kU16, 5)});
    Empty(c, 0x20, true);
    Both(c, 0x21, r.printer, {F(K::kU16), F(K::kU32, 2)});
    Both(c, 0x22, r.imgAcq, {F(K::kU16), F(K::kU8), F(K::kRaw, 92), F(K::kRaw, 8)});
    Both(c, 0x23, r.scanCfg, {F(K::kU16), F(K::kU8, 5)});
    Both(c, 0x24, r.serial, {F(K::kU32), F(K::kU8, 3)});
    SendOnly(c, 0x25, r.imageRequest, {F(K::kU8, 4), F(K::kU16, 4)});
    SendOnly(c, 0x26, r.micrRequest, {F(K::kU8)});
    SendOnly(c, 0x27, r.printRequest, {F(K::kU8)});
    SendOnly(c, 0x28, r.compensRequest, {F(K::kU16), F(K::kU8)});
    List image = ImageMechanics66();
    image.insert(image.end(), {F(K::kU16, 2), F(K::kU8), F(K::kU16, 2), F(K::kU8)});
    Both(c, 0x40, r.imageMech, image);
    Both(c, 0x41, r.motor, {F(K::kU16), F(K::kU8, 4)});
    List scan = ScanMechanics34();
    scan.insert(scan.end(), {F(K::kU16), F(K::kU8, 2), F(K::kU16, 4)});
    Both(c, 0x42, r.scanMech, scan);
    Both(c, 0x43, r.micrHead, {F(K::kU16, 2), F(K::kU8), F(K::kU16)});
    Both(c, 0x44, r.printerHead, kPrinterHead);
    Both(c, 0x45, r.ramp0, Ramps(K::kU32, 160));
    Both(c, 0x46, r.ramp1, Ramps(K::kU32, 160));
    Both(c, 0x47, r.powerSave, {F(K::kLow16)});
    SendOnly(c, 0xFF00, r.energySave, {F(K::kU8)});
}

void Register(DescriptorCodec& c, Lq1xxRecords& r) {
    Empty(c, 0x01, true);
    c.Add(0x02, r.status, sizeof r.status, true, {F(K::kU8, 3), F(K::kU16, 6)}, true,
          {F(K::kU8, 3), F(K::kU16, 6)}, true);
    Empty(c, 0x03, true);
    c.Add(0x04, r.deviceData, sizeof r.deviceData, true, {}, true, {F(K::kU32), F(K::kU16, 3)});
    c.Add(0x05, r.counter, sizeof r.counter, true, {}, true, {F(K::kU16, 3)});
    Empty(c, 0x20, true);
    Both(c, 0x21, r.printer, {F(K::kU8), F(K::kU32, 2)});
    Both(c, 0x22, r.imgAcq, {F(K::kU16), F(K::kU8, 2), F(K::kRaw, 88), F(K::kRaw, 8)});
    Both(c, 0x23, r.scanCfg, {F(K::kU8, 2), F(K::kU16)});
    Empty(c, 0x24, true);
    SendOnly(c, 0x25, r.imageRequest, {F(K::kU8, 3), F(K::kU16, 4)});
    Empty(c, 0x26, false);
    Empty(c, 0x27, false);
    Both(c, 0x40, r.imageMech,
         {F(K::kU16), F(K::kU8), F(K::kU16, 4), F(K::kU8), F(K::kU16, 3), F(K::kU16, 4), F(K::kU16, 4),
          F(K::kU8, 3), F(K::kU16, 4), F(K::kU16, 4), F(K::kU8, 3), F(K::kU16, 4), F(K::kU8), F(K::kU16, 2),
          F(K::kU8)});
    Both(c, 0x41, r.motor, {F(K::kU16, 2), F(K::kU8, 2), F(K::kU8, 32), F(K::kU8, 20)});
    Both(c, 0x42, r.scanMech, {F(K::kU16, 2), F(K::kU8), F(K::kU16, 2), F(K::kU8), F(K::kU32), F(K::kU16)});
    Both(c, 0x43, r.micrHead, {F(K::kU16), F(K::kU8), F(K::kU16)});
    Both(c, 0x44, r.printerHead, kPrinterHead);
}

void Register(DescriptorCodec& c, Lq23xRecords& r) {
    Empty(c, 0x01, true);
    c.Add(0x02, r.status, sizeof r.status, true, Status38(), true, Status38(), true);
    Empty(c, 0x03, true);
    c.Add(0x04, r.deviceData, sizeof r.deviceData, true, {}, true, {F(K::kSlot), F(K::kU16, 3)});
    c.Add(0x05, r.counter, sizeof r.counter, true, {}, true, {F(K::kU16, 5)});
    Empty(c, 0x20, true);
    Both(c, 0x21, r.printer, {F(K::kU16), F(K::kSlot, 2)});
    Both(c, 0x22, r.imgAcq, {F(K::kU16), F(K::kU8), F(K::kRaw, 92)});
    Both(c, 0x23, r.scanCfg, {F(K::kU16), F(K::kU8, 2)});
    Both(c, 0x24, r.serial, {F(K::kU32), F(K::kU8, 3)});
    SendOnly(c, 0x25, r.imageRequest, {F(K::kU8, 4), F(K::kU16, 4)});
    SendOnly(c, 0x26, r.micrRequest, {F(K::kU8)});
    SendOnly(c, 0x27, r.printRequest, {F(K::kU8)});
    Both(c, 0x40, r.imageMech, ImageMechanics66());
    Both(c, 0x41, r.motor, {F(K::kU16), F(K::kU8, 4)});
    Both(c, 0x42, r.scanMech, ScanMechanics34());
    Both(c, 0x43, r.micrHead, {F(K::kU16, 3)});
    Both(c, 0x44, r.printerHead, kPrinterHead);
    Both(c, 0x45, r.ramp0, Ramps(K::kSlot, 288));
    Both(c, 0x46, r.ramp1, Ramps(K::kSlot, 288));
}

} // namespace brm::tpl
