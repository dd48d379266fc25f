#pragma once
// Readers of the request document and the image document, and the typed parameter records.

#include "Pixvo/Pixvo.h"
#include "util/Json.h"

#include <string>

class PixvoParser {
public:
    virtual ~PixvoParser() = default;
    virtual void release() = 0;
    virtual int getVersion() const = 0;
    virtual int getProcType() const = 0;
    virtual const Json& getOptions() const = 0;
    virtual PixvoT_Filter* createFilters(const Json& filters) = 0;
    virtual PixvoT_Filter* createFilter(const std::string& key, const std::string& text) = 0;
    virtual bool getResults(PixvoT_Filter* filter, char* buffer, std::size_t size) = 0;

    static PixvoParser* newPixvoParser(const std::string& text);
    static int stringToStructType(const std::string& key);
    static void stringToParamT(const std::string& text, PixvoT_CommonT* record);
    static std::size_t paramTToString(const PixvoT_CommonT* record, char* buffer, std::size_t size);
};

class PixvoParserV1 : public PixvoParser {
public:
    static PixvoParserV1* newPixvoParserV1(Json& json);

    void release() override { delete this; }
    int getVersion() const override { return 1; }
    int getProcType() const override { return m_procType; }
    const Json& getOptions() const override { return m_filters; }
    PixvoT_Filter* createFilters(const Json& filters) override;
    PixvoT_Filter* createFilter(const std::string& key, const std::string& text) override;
    bool getResults(PixvoT_Filter* filter, char* buffer, std::size_t size) override;

private:
    PixvoParserV1() = default;
    void setParam(Json& json);

    int m_procType = 0;
    Json m_filters;
};

class PixvoParam {
public:
    static PixvoT_CommonT* newParamT(int type);
    static void deleteParamT(PixvoT_CommonT* record);
    static void setImgT(PixvoT_ImgT* record, const Pixvo_Image* image);

    static void setImgT(const std::string& text, PixvoT_CommonT* record);
    static void setSpliceT(const std::string& text, PixvoT_CommonT* record);
    static void setFilingT(const std::string& text, PixvoT_CommonT* record);
    static void setCvtColorT(const std::string& text, PixvoT_CommonT* record);
    static void setResizeT(const std::string& text, PixvoT_CommonT* record);
    static void setRotateT(const std::string& text, PixvoT_CommonT* record);
    static void setCutOutT(const std::string& text, PixvoT_CommonT* record);
    static void setOcrT(const std::string& text, PixvoT_CommonT* record);
};
