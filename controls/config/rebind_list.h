#pragma once
// The `rebind` and `rebind_copy` options resolved at a load: the last option
// of each action whose names the action table has, in the order of those
// options (two options of one action would flip the game's entry between
// their values at every step). A slow step walks at most ACTION_COUNT
// patches however long the file writes the lists, and asks whether an
// action is wanted in one look.

#include <cstdint>
#include <span>

#include "base/vec.h"
#include "controls/config/actions.h"
#include "controls/config/model.h"

namespace mx::config {

// One resolved option: the action and its source code (`rebind`) or the
// other action's index (`rebind_copy`).
struct ResolvedPatch {
    ActionIndex action = 0;
    std::uint32_t value = 0;
};

class ResolvedPatches {
public:
    // Takes the patch when its action has none yet (the options are added
    // last first); false when it had one.
    bool add_earlier(ResolvedPatch patch);
    // The added patches into the order of their options.
    void finish();

    std::span<const ResolvedPatch> patches() const { return patches_.span(); }
    bool wants(ActionIndex action) const {
        return action < ACTION_COUNT && (bits_[action / 64] >> (action % 64) & 1) != 0;
    }
    bool empty() const { return patches_.empty(); }

private:
    Vec<ResolvedPatch> patches_;
    std::uint64_t bits_[(ACTION_COUNT + 63) / 64] = {};
};

ResolvedPatches resolve_source_rebinds(std::span<const SourceRebind> rebinds, std::span<const ActionHash> table);
// A copy counts only when both of its names resolve.
ResolvedPatches resolve_rebind_copies(std::span<const RebindCopy> copies, std::span<const ActionHash> table);

}  // namespace mx::config
