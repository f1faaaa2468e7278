// Sources of the pictures the simulated camera films: a moving pattern, a Y4M clip or a still picture.
#pragma once

#include <memory>
#include <string>

#include "platform/camera/picture.h"
#include "platform/camera/still_image.h"
#include "platform/camera/test_pattern.h"
#include "platform/camera/y4m_reader.h"

namespace platform::camera {

class PictureSource {
  public:
    virtual ~PictureSource() = default;
    // The next scene picture at its own size; false when the source has nothing to give.
    [[nodiscard]] virtual bool next(Picture& out) = 0;
};

// The moving test pattern.
class PatternSource final : public PictureSource {
  public:
    explicit PatternSource(TestPattern::Options options = {}, int width = 640, int height = 480)
        : pattern_(options), width_(width), height_(height) {}
    bool next(Picture& out) override;

  private:
    TestPattern pattern_;
    int width_;
    int height_;
    uint32_t frame_ = 0;
};

// A Y4M clip, looped at its end.
class ClipSource final : public PictureSource {
  public:
    [[nodiscard]] Y4mStatus open(const std::string& path);
    bool next(Picture& out) override;
    const Y4mReader& reader() const { return reader_; }

  private:
    Y4mReader reader_;
    bool open_ = false;
};

// One still picture, given again for every frame.
class StillSource final : public PictureSource {
  public:
    [[nodiscard]] ImageStatus open(const std::string& path);
    explicit StillSource() = default;
    explicit StillSource(Picture picture) : picture_(std::move(picture)) {}
    bool next(Picture& out) override;

  private:
    Picture picture_;
};

}  // namespace platform::camera
