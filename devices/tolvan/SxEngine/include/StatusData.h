#pragma once
// The engine-wide flags every device object reads: whether the OCR and IQA engines are loaded.

#include <atomic>

namespace SXEngine {

class StatusData {
public:
    unsigned long long getOCRLoaded() const { return m_OcrLoaded.load(); }
    void setOCRLoaded(unsigned long long loaded) { m_OcrLoaded.store(loaded); }
    unsigned long long getIQALoaded() const { return m_IqaLoaded.load(); }
    void setIQALoaded(unsigned long long loaded) { m_IqaLoaded.store(loaded); }

private:
    std::atomic<unsigned long long> m_OcrLoaded{0};
    std::atomic<unsigned long long> m_IqaLoaded{0};
};

} // namespace SXEngine
