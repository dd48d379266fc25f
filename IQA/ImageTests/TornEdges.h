#pragma once
// Test 12: walks each edge of the document in a bitonal image, sampling it every ten pixels along
// the skewed edge line, and reports the runs of samples that leave the edge as tears. A run that
// reaches the end of a walk runs into a corner: it is kept in the image record for test 13.

#include "ImageTests/IQATestBaseClass.h"

#include <vector>

class TornEdges : public IQATestBaseClass {
public:
    enum ImageSides {
        Left = 0,
        Bottom = 1,
        Right = 2,
        Top = 3,
    };

    TornEdges();
    bool SetDocumentType(const char* documentType) override;
    bool ReadOptionsFromFile() override;
    bool ExecuteTest() override;
    virtual bool IsConvertingToOldUnits() const { return m_bOldUnits; }

protected:
    // The signed skew angle of the excessive skew test (its result 2, which runs it first) and
    // whether it is in tenths of a degree; 0 in hundredths without that test.
    virtual void GetSkewAngle(int64_t& angle, bool& tenths);

private:
    // One sample of an edge walk.
    struct CVarianceInfo {
        int32_t x = 0, y = 0;
        // Direction in degrees of the segment from the previous point.
        double angle = 0;
        double xDeviation = 0, yDeviation = 0;
        // 0 not classified, 1 off the edge, 2 on the edge.
        int32_t state = 0;
    };
    enum SampleState { Unclassified = 0, OffEdge = 1, OnEdge = 2 };
    struct Box {
        int32_t left, right, top, bottom;
    };
    // Where a walk starts: its index along the edge and the frame value across it.
    struct Corner {
        int64_t index;
        double value;
    };

    void TestBitonal();
    void WalkEdge(ImageSides side);
    // The start corner of a walk over frame[first..last] (search from `first` toward `last`).
    Corner LocateCorner(const int32_t* frame, int64_t first, int64_t last, double resolution) const;
    Corner LocateTopLeftPixel(const int32_t* frame, int64_t first, int64_t last) const;
    Corner LocateBottomRightPixel(const int32_t* frame, int64_t first, int64_t last) const;
    Corner LocateTopRightPixel(const int32_t* frame, int64_t first, int64_t last) const;
    Corner LocateBottomLeftPixel(const int32_t* frame, int64_t first, int64_t last) const;
    Corner RefineFinalLocation(const int32_t* frame, double position, double value, int64_t target, int direction) const;
    double CalculateActualAngle(double x0, double y0, double x1, double y1) const;
    static double CalculateDistance(double x0, double y0, double x1, double y1);
    double FindMode();
    void CleanUpVarianceList();
    void ExamineVarianceListForTears();
    void CheckPossibleTear(size_t first, size_t last, bool corner);
    void AddTearInfo(const Box& box);
    void AddCornerInfo(const Box& box);
    void DeleteVarianceList() { m_Samples.clear(); }

    int32_t m_MinimumWidth[4] = {};
    int32_t m_MinimumHeight[4] = {};
    bool m_bOldUnits = false;
    bool m_bSkewOldUnits = false;
    ImageSides m_CurrentSide = Left;
    double m_Pi = 3.14159265359;

    // Of the run under way: the skew in radians, the sampling step and the drift across the edge
    // per step, the image geometry and the frames.
    double m_Theta = 0, m_Step = 10, m_Drift = 0;
    int64_t m_Width = 0, m_Height = 0, m_XRes = 100, m_YRes = 100;
    int64_t m_TopFrame = 0, m_BottomFrame = 0, m_LeftFrame = 0, m_RightFrame = 0;
    std::vector<CVarianceInfo> m_Samples;
};

class TornCorners : public IQATestBaseClass {
public:
    TornCorners();
    bool SetDocumentType(const char* documentType) override;
    bool ReadOptionsFromFile() override;
    bool ExecuteTest() override;

private:
    void TestBitonal();

    // Top left, bottom left, bottom right, top right.
    int32_t m_MinimumWidth[4] = {};
    int32_t m_MinimumHeight[4] = {};
    bool m_bOldUnits = false;
};
