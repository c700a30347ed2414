#pragma once
// Test doubles of the six list controllers, with made-up lists of chosen
// sizes and setters that write values a test can recognise:
// - Source: items "Source 1" ... and last "Choose Camera" (the camera input,
//   type 30); the setter copies a space with id "source-<k>" and that type, and
//   for a non-camera source marks the camera profile absent and turns film
//   compression on.
// - Camera: "Camera not selected", then "Vendor / Model / Camera <k>"; item 1
//   clears the camera profile (absent, compression on, compensation 0), item
//   k >= 2 sets id "camera-<k-1>" (present, compression off).
// - Exposure compensation: value / delim, for the camera source with a camera.
// - Film: "Film <k>" with id "film-<k>"; Print: "Print <k>", id "print-<k>";
//   Expand: the expand modes; Device: "Device <k>"; Overscan: "Gate <k>" with
//   id "gate-<k>", "Shape <k>" with id "shape-<k>", the perforation modes and
//   orientations. Values outside a list change nothing.
// The overscan Enabled setter counts how often the gate cache would be reset.

#include <atomic>
#include <cstdint>
#include <memory>

#include "vorlance/plugin/Controls.h"

namespace vorlance::plugin::fixtures {

struct ListSizes {
    int32_t sources = 7;
    int32_t cameras = 0;
    int32_t films = 0;
    int32_t film_default = 1;
    int32_t prints = 3;
    int32_t devices = 1;
    int32_t gates = 3;
    int32_t shapes = 2;
};

// Sets every factory of controller_factories() to make these doubles.
void install_fixture_factories(const ListSizes& sizes);

// Overscan switched off while rendering: the gate cache resets counted.
std::atomic<int>& gate_cache_resets();

}  // namespace vorlance::plugin::fixtures
