#pragma once
// The device-parameters record: filled by the Tolvan plug-in, passed by value through the front
// library to an engine, kept there and copied back on request. The three libraries are built
// separately and exchange it as raw memory, so its 712-byte layout is checked here.

#include <cstddef>
#include <cstdint>

// One image of a side.
struct _ImageProperties {
    uint32_t Format; // bits 0..15 format code (0 no image), bit 16 franked, bit 17 for the pocket decision
    uint32_t Paging;
    uint32_t Resolution;
    uint32_t ColorDepth;
    uint32_t Threshold;
};

// The area and rendering of one snippet.
struct _SnippetArea {
    uint32_t Xposition;
    uint32_t Yposition;
    uint32_t Width;
    uint32_t Height;
    uint32_t Orientation;
    uint32_t Color;
    uint32_t Compression;
    uint64_t Millimeters;
};

struct _SnippetProperties {
    uint64_t Enable; // 0 off, 1 on, 0x101 on and wanted for the pocket decision
    uint64_t Front;
    _SnippetArea Properties;
};
typedef _SnippetProperties SNIPPET_PROPERTIES;

struct _DeviceParameters {
    uint64_t bMICREnable;
    uint32_t nMICRFont;
    uint64_t bMICRSaveSamples;
    uint32_t nMICRSpaces;
    char cRejectSymbol;
    uint32_t nReserved;
    uint64_t bReserved;
    _ImageProperties ImagePropertiesFront1;
    _ImageProperties ImagePropertiesFront2;
    _ImageProperties ImagePropertiesRear1;
    _ImageProperties ImagePropertiesRear2;
    _SnippetProperties SnippetProperties[10];
    uint64_t bPrintEnable;
    uint64_t bOneDoc;
    uint32_t nFeedingMode;
};
typedef _DeviceParameters DeviceParameters;

static_assert(sizeof(_ImageProperties) == 20 && alignof(_ImageProperties) == 4, "_ImageProperties layout");
static_assert(sizeof(_SnippetArea) == 40 && offsetof(_SnippetArea, Compression) == 24 &&
                  offsetof(_SnippetArea, Millimeters) == 32,
              "_SnippetArea layout");
static_assert(sizeof(_SnippetProperties) == 56 && offsetof(_SnippetProperties, Front) == 8 &&
                  offsetof(_SnippetProperties, Properties) == 16,
              "_SnippetProperties layout");
static_assert(sizeof(_DeviceParameters) == 712 && alignof(_DeviceParameters) == 8, "_DeviceParameters size");
static_assert(offsetof(_DeviceParameters, bMICREnable) == 0 && offsetof(_DeviceParameters, nMICRFont) == 8 &&
                  offsetof(_DeviceParameters, bMICRSaveSamples) == 16 &&
                  offsetof(_DeviceParameters, nMICRSpaces) == 24 &&
                  offsetof(_DeviceParameters, cRejectSymbol) == 28 && offsetof(_DeviceParameters, nReserved) == 32 &&
                  offsetof(_DeviceParameters, bReserved) == 40,
              "_DeviceParameters MICR fields");
static_assert(offsetof(_DeviceParameters, ImagePropertiesFront1) == 48 &&
                  offsetof(_DeviceParameters, ImagePropertiesFront2) == 68 &&
                  offsetof(_DeviceParameters, ImagePropertiesRear1) == 88 &&
                  offsetof(_DeviceParameters, ImagePropertiesRear2) == 108 &&
                  offsetof(_DeviceParameters, SnippetProperties) == 128,
              "_DeviceParameters images and snippets");
static_assert(offsetof(_DeviceParameters, bPrintEnable) == 688 && offsetof(_DeviceParameters, bOneDoc) == 696 &&
                  offsetof(_DeviceParameters, nFeedingMode) == 704,
              "_DeviceParameters printing and feeding");
