#pragma once
// Tiny gate formats for the gate cache and overscan tests: frame tables of a
// few small PNG files drawn here, so that a test decodes in microseconds and
// can tell frames apart by their colour.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "vorlance/data/GateFrames.h"
#include "vorlance/gates/GateCatalogue.h"

namespace vorlance::test {

// An RGBA PNG of width x height whose texel (x, y) is pixel(x, y) in 0..255.
inline data::EncodedImage png_of(int width, int height, const std::function<std::array<uint8_t, 4>(int, int)>& pixel) {
    cv::Mat image(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto p = pixel(x, y);
            image.at<cv::Vec4b>(y, x) = cv::Vec4b(p[2], p[1], p[0], p[3]);  // BGRA
        }
    std::vector<uint8_t> bytes;
    if (!cv::imencode(".png", image, bytes)) throw std::runtime_error("cannot encode a test PNG");
    return bytes;
}

// `count` frames of width x height, frame i filled with red i * 16 (alpha 255).
inline data::FrameTable numbered_frames(int count, int width, int height) {
    data::FrameTable table;
    for (int i = 0; i < count; ++i) {
        table.push_back(png_of(width, height, [i](int, int) {
            return std::array<uint8_t, 4>{static_cast<uint8_t>(i * 16), 0, 0, 255};
        }));
    }
    return table;
}

// The frame index a texel of a numbered frame stands for.
inline int frame_number(float red) {
    return static_cast<int>(red * 256.0f / 16.0f + 0.5f);
}

// A format whose gate shape "shape" and two strip items share the given
// tables: frame 32 x 16, opening 4..28 by 2..14. A test that keeps a table's
// pointer can change the frames the format holds.
inline std::shared_ptr<OverscanBundleDefinition> synthetic_bundle(const std::string& id,
                                                                  std::shared_ptr<const data::FrameTable> gate,
                                                                  std::shared_ptr<const data::FrameTable> strips_a,
                                                                  std::shared_ptr<const data::FrameTable> strips_b) {
    auto bundle = std::make_shared<OverscanBundleDefinition>();
    bundle->id = id;
    bundle->caption = id;
    bundle->geometry.frame_size = {32.f, 16.f};
    bundle->geometry.corner0 = {4.f, 2.f};
    bundle->geometry.corner1 = {4.f, 14.f};
    bundle->geometry.corner2 = {28.f, 14.f};
    bundle->geometry.corner3 = {28.f, 2.f};
    GateItem shape;
    shape.state.id = "shape";
    shape.state.reference_size = 16;
    shape.frames = std::move(gate);
    bundle->shapes.push_back(shape);
    bundle->perforation_a.state.id = "a";
    bundle->perforation_a.frames = std::move(strips_a);
    bundle->perforation_a.left = true;
    bundle->perforation_a.right = false;
    bundle->perforation_b.state.id = "b";
    bundle->perforation_b.frames = std::move(strips_b);
    return bundle;
}

// The same over copies of the given tables.
inline std::shared_ptr<OverscanBundleDefinition> synthetic_bundle(const std::string& id, const data::FrameTable& gate,
                                                                  const data::FrameTable& strips_a,
                                                                  const data::FrameTable& strips_b) {
    return synthetic_bundle(id, std::make_shared<const data::FrameTable>(gate),
                            std::make_shared<const data::FrameTable>(strips_a),
                            std::make_shared<const data::FrameTable>(strips_b));
}

}  // namespace vorlance::test
