#pragma once
// The film gate part of the look state, apart from the rest of the state so
// that the gate catalogue, which reads it, needs nothing else of the state.

#include <mutex>
#include <string>

#include "vorlance/state/Range.h"

namespace vorlance::states {

inline constexpr const char* default_gate_id = "film_gates_academy_super_35mm_137";
inline constexpr const char* default_gate_shape_id = "film_gate_neat_normal";

// The film gate around the frame in overscan mode.
class Overscan {
public:
    // The defaults; the id is default_gate_id, the gate catalogue's default
    // entry.
    Overscan() = default;
    // Copies the source under its lock.
    Overscan(const Overscan& other);
    // Locks both objects at once and copies every member but the mutex;
    // assigning an object to itself leaves it unchanged.
    Overscan& operator=(const Overscan& other);

    // True when the two would give the same gate: equal ids, perforation
    // mode, orientation and flags, the values (not the bounds) of the five
    // ranges within 0.00001 and the exposure within 0.001 (strict). `include`
    // and `enabled` are not compared, and no lock is taken. The gate cache uses
    // it to decide whether its gate must be built again.
    bool operator==(const Overscan& other) const;

    std::recursive_mutex& mutex() const { return mutex_; }

    bool include = true;
    bool enabled = false;
    std::string id = default_gate_id;
    std::string gate_shape_id = default_gate_shape_id;
    Range scale{0.f, 0.f, 100.f, 1.f, 2.f};
    Range gate_defocus{0.f, 0.f, 100.f, 0.f, 25.f};
    Range lens_zoom{100.f, 0.f, 100.f, 1.f, 0.5f};
    Range offset_x{0.f, -100.f, 100.f, -0.5f, 0.5f};
    Range offset_y{0.f, -100.f, 100.f, -0.5f, 0.5f};
    float exposure = 0.f;
    bool static_gate = true;
    int perforation_mode = 0;  // perforation_mode_options(): 0 "Negative", 1 "Positive", 2 "OFF"
    int film_orientation = 0;  // film_orientation_options(): 0 "Vertical", 1 "Horizontal"
    bool flip = false;

private:
    void copy_members(const Overscan& other);

    mutable std::recursive_mutex mutex_;
};

}  // namespace vorlance::states
