#pragma once
// The combined firmware file: loader, final firmware, FPGA images and energy-saving firmware in one
// file behind a header of eleven little-endian words.

#include "BrmString.h"

#include <cstdint>

namespace brm {

class CLq220FilesBuilderSplitter {
public:
    static constexpr unsigned kHeaderSize = 44;
    static constexpr unsigned kSpareBytes = 2048;
    // Largest part a combined file may hold.
    static constexpr uint64_t kMaxPartSize = 16u << 20;

    CLq220FilesBuilderSplitter();
    virtual ~CLq220FilesBuilderSplitter();
    CLq220FilesBuilderSplitter(const CLq220FilesBuilderSplitter&) = delete;
    CLq220FilesBuilderSplitter& operator=(const CLq220FilesBuilderSplitter&) = delete;

    void MemoryClean();
    int LoadUniqueFile(char* path);
    int BuildUniqueFile(char* outPath, char* loaderPath, char* finalPath, char* fpgaPath, char* fpga2Path,
                        char* energyPath);
    int EstractFiles(char* inPath, char* loaderPath, char* finalPath, char* fpgaPath, char* fpga2Path,
                     char* energyPath);
    int LoadFpgaData(char* path, unsigned* size, char** data);
    int SaveFpgaData(char* path, unsigned size, char** data);

    unsigned GetFwLoaderSize() const { return m_header[2]; }
    unsigned GetFwFinalSize() const { return m_header[4]; }
    unsigned GetFpgaSize() const { return m_header[6]; }
    unsigned GetFpga2Size() const { return m_header[8]; }
    unsigned GetFwEnergyStarSize() const { return m_header[10]; }
    char* GetFwLoaderData() const { return m_parts[0]; }
    unsigned char* GetFwFinalData() const { return reinterpret_cast<unsigned char*>(m_parts[1]); }
    char* GetFpgaData() const { return m_parts[2]; }
    char* GetFpga2Data() const { return m_parts[3]; }
    char* GetFwEnergyStarData() const { return m_parts[4]; }

    int FwFinalSearchString(char* text, int length, char** cursor);
    int ChkFwFinalModel(char* text1, int length1, char* text2, int length2, char* text3, int length3);
    BRM_CString FwFindVersion();

    // The eleven header words as held.
    const uint32_t* Header() const { return m_header; }

private:
    int StorePart(int index, char* data, uint64_t capacity);

    uint32_t m_header[11];
    char* m_parts[5];
    // Bytes of each part buffer, the part and its spare bytes.
    uint64_t m_capacity[5];
};

} // namespace brm
