#pragma once
// Global alignment of two code lines (blanks where one lacks a character of the other) and the
// repair of a magnetic code line's short reject runs from an optical reading of the same line.

class CStringAlignment {
public:
    CStringAlignment();
    ~CStringAlignment() = default;

    // Both texts come back aligned, of equal length; each array must hold the sum of both lengths
    // plus the terminator. Texts longer than 80 characters (or a null text) stay as they are.
    int Align(char* first, char* second);
    // The same over texts of "0", "1" and "*"; the final score goes to score.
    int Align2(char* first, char* second, int* score);
    int MicrSymToInt(char c) const;
    int MicrSymToInt2(char c) const;
    static int Max(int a, int b, int c);

    char m_RejectSymbol;

private:
    int Score(char a, char b) const;
    int Score2(char a, char b) const;
    template <typename ScoreOf> void Run(char* first, char* second, ScoreOf score, int* finalScore);

    int m_ScoreTable[81][81];
    int m_GapScore;
};

// Repairs runs of at most longestRun rejects in micr with the characters of ocr where both readings
// agree around the run; merged receives the result, realigned with reference. All four arrays hold
// at least 200 characters.
void MQmergeOcrMicrNew(char* micr, char* ocr, char reject, char* merged, int longestRun, char* reference);
