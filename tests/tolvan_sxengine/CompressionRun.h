#pragma once
// The compression thread on a real thread and hub over a scripted image side of the device: native
// images posted in free input buffers, what the image side was asked for read back.

#include "OsTestSupport.h"
#include "PipelineTestSupport.h"
#include "ScriptedImages.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace sxtest {

template <typename Images = ScriptedImages>
class CompressionRun : public pellix::test::TempHomeTest {
protected:
    void SetUp() override {
        pellix::test::TempHomeTest::SetUp();
        std::filesystem::create_directories(home() / "Documents");
        thread = std::make_unique<SXEngine::CompressionThread>(&configuration, &log, &device,
                                                               hub.getTerminal(COMMHUB_COMPRESSION));
        thread->setImageServices(&images);
        SXEngine::CompressionSide side;
        side.formatWord[0] = 1; // G4
        side.formatWord[1] = 2; // grey JPEG
        side.resolution[0] = side.resolution[1] = 200;
        side.threshold[0] = 5;
        side.threshold[1] = 80;
        side.acquisitionColour = 1;
        side.acquisitionResolution = 200;
        images.frontSide = images.rearSide = side;
    }
    void TearDown() override {
        if (started) {
            hub.sendQuitEvent(COMMHUB_COMPRESSION);
            thread->wait();
        }
        pellix::test::TempHomeTest::TearDown();
    }
    void Start() {
        ASSERT_TRUE(thread->run(0));
        started = true;
    }
    // A native image in a free input buffer: a document of 500 x 381 on a dark track, or a blank track.
    _IMG_BUFF_DESC* Native(unsigned int docId, int64_t front, bool document = true) {
        _IMG_BUFF_DESC* d = images.buffers.GetInputBuffer();
        EXPECT_NE(nullptr, d);
        const int width = 600, height = 400;
        tagBITMAPINFOHEADER h{};
        h.biSize = 40;
        h.biWidth = width;
        h.biHeight = height;
        h.biPlanes = 1;
        h.biBitCount = 8;
        h.biSizeImage = width * height;
        std::memcpy(d->buffer, &h, sizeof h);
        for (int i = 0; i < 256; ++i)
            d->buffer[40 + 4 * i] = d->buffer[41 + 4 * i] = d->buffer[42 + 4 * i] = uint8_t(i);
        unsigned char* pixels = d->buffer + 1064;
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                pixels[r * width + c] = document && r <= 380 && c >= 50 && c <= 549 ? uint8_t(200 + (r + c) % 40) : 21;
        d->docId = docId;
        d->front = front;
        d->width = width;
        d->height = height;
        return d;
    }
    void Post(unsigned int docId, _IMG_BUFF_DESC* d) {
        ASSERT_TRUE(hub.sendMessage(COMMHUB_COMPRESSION, COMPRESSION_IMAGE_EVENT, docId, &d, sizeof d));
    }
    // The image side's calls that start with `prefix`.
    size_t Count(const std::string& prefix) {
        size_t n = 0;
        for (const std::string& r : images.reads())
            n += r.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    bool Idle() {
        return tolvan::test::Eventually([&] { return images.buffers.GetInputBusyBuffersCnt() == 0; });
    }

    tolvan::test::LogCapture capture;
    ConfigurationData configuration;
    EventLog log{1, 3, "CMP"};
    CommHub hub{&log};
    tolvan::test::FakeDevice device;
    Images images{&log};
    std::unique_ptr<SXEngine::CompressionThread> thread;
    bool started = false;
};

} // namespace sxtest
