#pragma once
// A node of the filter chain: one processing step and its children; only first children run.

#include "IP.h"
#include "Pixvo/Pixvo.h"

#include <vector>

class PixvoFilter : public PixvoT_Filter {
public:
    static PixvoFilter* newPixvoFilter(int type);

    bool attachAsChild(PixvoT_Filter* child) override;
    void release() override;
    bool setInfo(PixvoT_CommonT* param) override;
    bool page(Pixvo_Image** image) override;
    bool init(PixvoT_ImgT* info) override;
    bool execute(Pixvo_Image** image) override;
    Pixvo_Image* end() override;
    bool getInfo(PixvoT_CommonT* param) const override;
    void abort() override;
    // Ends the page of every step as release does (a file takes its path), but answers false when
    // a step cannot.
    bool finish();

    IP* step() const { return m_ip; }

private:
    explicit PixvoFilter(IP* ip) : m_ip(ip) {}
    ~PixvoFilter() override;

    template <typename F> void loopIPFunc(F&& func) const;
    void processPage(Pixvo_Image** image, bool& consumed);
    void terminateAll(bool abort);
    PixvoFilter* last();

    IP* m_ip;
    std::vector<PixvoFilter*> m_children;
    PixvoFilter* m_parent = nullptr;
};
