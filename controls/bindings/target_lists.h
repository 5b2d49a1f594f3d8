#pragma once
// Copies of a binding's targets, and the walk over its toggle: targets.

#include <span>

#include "base/vec.h"
#include "controls/config/model.h"

namespace mx::controls {

// A copy of the targets in their order: kinds, payloads (texts copied),
// windows and flags.
inline Vec<config::BindingTarget> clone_targets(std::span<const config::BindingTarget> targets) {
    return Vec<config::BindingTarget>(targets);
}

// The targets with the toggle flag, in order; the others are passed over.
class ToggleTargets {
public:
    explicit ToggleTargets(std::span<const config::BindingTarget> targets) : targets_(targets) {}

    // The next toggle: target, or null at the end of the list.
    const config::BindingTarget* next() {
        while (at_ < targets_.size()) {
            const config::BindingTarget& target = targets_[at_++];
            if (target.toggle) return &target;
        }
        return nullptr;
    }

    bool any() const {
        for (const config::BindingTarget& target : targets_)
            if (target.toggle) return true;
        return false;
    }

    // Copies of what next() would yield from here.
    Vec<config::BindingTarget> copies() {
        Vec<config::BindingTarget> out;
        while (const config::BindingTarget* target = next()) out.push_back(*target);
        return out;
    }

private:
    std::span<const config::BindingTarget> targets_;
    std::size_t at_ = 0;
};

inline ToggleTargets toggle_targets(std::span<const config::BindingTarget> targets) { return ToggleTargets(targets); }

}  // namespace mx::controls
