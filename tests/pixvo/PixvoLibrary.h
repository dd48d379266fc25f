#pragma once
// The built Pixvo-turbo, opened with dlopen as the plug-in core opens it.

#include "Pixvo/Pixvo.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace pixvo::test {

struct PixvoLibrary {
    void* handle = nullptr;
    decltype(&Pixvo_initialize) initialize = nullptr;
    decltype(&Pixvo_finalize) finalize = nullptr;
    decltype(&Pixvo_newImage) newImage = nullptr;
    decltype(&Pixvo_newImageWithData) newImageWithData = nullptr;
    decltype(&Pixvo_newImageFromFile) newImageFromFile = nullptr;
    decltype(&Pixvo_execFilter) execFilter = nullptr;
    decltype(&PixvoT_initialize) tInitialize = nullptr;
    decltype(&PixvoT_finalize) tFinalize = nullptr;
    decltype(&PixvoT_newImage) tNewImage = nullptr;
    decltype(&PixvoT_newImageWithData) tNewImageWithData = nullptr;
    decltype(&PixvoT_newImageFromFile) tNewImageFromFile = nullptr;
    decltype(&PixvoT_newFilter) tNewFilter = nullptr;
    decltype(&PixvoT_newFilterWithSetInfo) tNewFilterWithSetInfo = nullptr;

    void open(const char* path) {
        handle = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        bind(initialize, "Pixvo_initialize");
        bind(finalize, "Pixvo_finalize");
        bind(newImage, "Pixvo_newImage");
        bind(newImageWithData, "Pixvo_newImageWithData");
        bind(newImageFromFile, "Pixvo_newImageFromFile");
        bind(execFilter, "Pixvo_execFilter");
        bind(tInitialize, "PixvoT_initialize");
        bind(tFinalize, "PixvoT_finalize");
        bind(tNewImage, "PixvoT_newImage");
        bind(tNewImageWithData, "PixvoT_newImageWithData");
        bind(tNewImageFromFile, "PixvoT_newImageFromFile");
        bind(tNewFilter, "PixvoT_newFilter");
        bind(tNewFilterWithSetInfo, "PixvoT_newFilterWithSetInfo");
    }
    void close() {
        if (handle != nullptr) {
            EXPECT_EQ(dlclose(handle), 0);
        }
        handle = nullptr;
    }
    template <typename F> void bind(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(handle, name));
        ASSERT_NE(f, nullptr) << name;
    }
};

} // namespace pixvo::test
