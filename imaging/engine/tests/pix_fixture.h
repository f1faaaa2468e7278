// What the layer, block and picture tests share: handles destroyed at the end of a test, property
// helpers and a log of the notices layers send.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"
#include "imaging/engine/layer.h"

namespace imaging::engine::testing {

// rect is filled for PIX_NOTIFY_PIXELS with data and is all zero otherwise.
struct Notice {
    PixHandle layer;
    PixHandle picture;
    int32_t code;
    PixRect rect;
};

// Handles made by layer() and picture() are recorded and destroyed in TearDown, and each layer
// notice sent during the test is appended to notices in order of arrival.
class PixTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The lambda captures nothing and gets the fixture back through user. The rectangle is
        // copied, so a logged notice does not depend on the sender's data.
        SetLayerNoticeTap(
            [](PixHandle layer, PixHandle picture, int32_t code, const void* data, void* user) {
                PixRect r{};
                if (code == PIX_NOTIFY_PIXELS && data) r = *static_cast<const PixRect*>(data);
                static_cast<PixTest*>(user)->notices.push_back({layer, picture, code, r});
            },
            this);
    }
    void TearDown() override {
        // The tap goes first, so destroying the handles below logs nothing. Tests may already have
        // destroyed some of them, so the destroy calls must accept a handle that is gone.
        SetLayerNoticeTap(nullptr, nullptr);
        for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) pixDestroyLayer(*it);
        for (PixHandle p : pictures_) pixDestroyPicture(p);
        EngineTest::TearDown();
    }

    PixHandle layer(int32_t l, int32_t t, int32_t r, int32_t b) {
        int32_t error = 0;
        const PixHandle h = pixCreateLayer(l, t, r, b, &error);
        // A zero handle is not recorded, but it is returned so that the test can see the failure.
        if (h) layers_.push_back(h);
        return h;
    }
    PixHandle picture() {
        int32_t error = 0;
        const PixHandle h = pixCreatePicture(&error);
        if (h) pictures_.push_back(h);
        return h;
    }
    // A handle the test made elsewhere and wants destroyed at the end.
    PixHandle keepLayer(PixHandle h) {
        if (h) layers_.push_back(h);
        return h;
    }
    PixHandle keepPicture(PixHandle h) {
        if (h) pictures_.push_back(h);
        return h;
    }

  public:
    // The preset stays when the engine writes nothing, so a failed read can be told from a real 0.
    // Static and public, so that free functions can use it too.
    static int32_t getInt(PixHandle l, int32_t id) {
        int32_t v = 0x5a5a5a5a;
        pixGetLayerProperty(l, id, &v, sizeof(v), nullptr);
        return v;
    }
    static int32_t setInt(PixHandle l, int32_t id, int32_t v) {
        return pixSetLayerProperty(l, id, &v, sizeof(v), 0);
    }
    static int32_t getPicInt(PixHandle p, int32_t id) {
        int32_t v = 0x5a5a5a5a;
        pixGetPictureProperty(p, id, &v, sizeof(v), nullptr);
        return v;
    }
    static int32_t setPicInt(PixHandle p, int32_t id, int32_t v) {
        return pixSetPictureProperty(p, id, &v, sizeof(v), 0);
    }

  protected:
    std::vector<Notice> pixelNotices() const {
        std::vector<Notice> out;
        for (const Notice& n : notices)
            if (n.code == PIX_NOTIFY_PIXELS) out.push_back(n);
        return out;
    }

    std::vector<Notice> notices;

  private:
    std::vector<PixHandle> layers_;
    std::vector<PixHandle> pictures_;
};

}  // namespace imaging::engine::testing
