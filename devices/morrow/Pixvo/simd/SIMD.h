#pragma once
// The process's pixel kernel set, chosen once by the processor's features.

class SIMD {
public:
    virtual ~SIMD() = default;
    virtual bool usesSSE() const = 0;

    static void initialize();
    static void finalize();
    static bool isEnabled();
    // The instance, or null before initialisation.
    static SIMD* instance();
};

class NoSIMD : public SIMD {
public:
    bool usesSSE() const override { return false; }
};

class SSE : public SIMD {
public:
    bool usesSSE() const override { return true; }
};
