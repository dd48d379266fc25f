#pragma once
// A 22x model over its pipe wrapper. The 22x has no rows in the USB table, so its wrapper never
// opens; with `reach` the test opens a 23x board's wrapper first, whose device the 22x wrapper's
// transfers then reach, and the simulator's log shows what the model sent.

#include "BrenmarTestSupport.h"
#include "SimFixture.h"

#include "Lq202.h"
#include "Lq220.h"
#include "ScannerLQ22xDeviceTemplate.internal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brmtest {

class Lq22xTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        work_.emplace();
        folder_ = work_->path();
    }
    void TearDown() override {
        models_.clear();
        opener_.Close();
        work_.reset();
        SimTest::TearDown();
    }

    template <class Model> Model& Make(bool reach) {
        if (reach) {
            Attach(LQSCANNERSIM_BOARD_23X, 0x13);
            EXPECT_EQ(opener_.Open(), 1);
        }
        // Every model stays until the test ends; templates are large, so they live on the heap.
        auto model = std::make_unique<Model>(&pipe_);
        Model& m = *model;
        models_.push_back(std::move(model));
        return m;
    }

    // Descriptor ids the host asked for (control IN of request 0x21, the id in wValue).
    static std::vector<int> ReadIds() {
        std::vector<int> ids;
        for (const LQScannerSimRequest& r : Log())
            if (!r.bulk && (r.requestType & 0x80) != 0 && r.request == 0x21 && r.index == 2)
                ids.push_back(r.value);
        return ids;
    }

    ScannerLQ23xInterface opener_;
    ScannerLQ22xInterface pipe_;
    std::vector<std::unique_ptr<ScannerLQ22xDeviceTemplate>> models_;
    std::optional<brenmar::test::WorkFolder> work_;
    std::filesystem::path folder_;
};

} // namespace brmtest
