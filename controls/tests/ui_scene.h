#pragma once
// Host fixture of the menu pointer's tests: a fake game image carrying the
// stand-in's recording UI functions, stand-in UI graphs laid over it, and the
// guarded read bound to a kernel copy (so unreadable memory fails) that counts.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "host/win/win_cells.h"
#include "standin/host/fake_image.h"
#include "standin/host/fake_reads.h"
#include "standin/host/ui_pages.h"
#include "standin/ui_graph.h"

namespace mx::controls::testing {

using standin::UiBox;
using standin::UiFn;
using standin::UiGraph;
using standin::UiRef;

struct UiScene : ::testing::Test {
    std::optional<standin::FakeImage> image = standin::FakeImage::map();

    std::uint64_t base() const { return image->base(); }

    void SetUp() override {
        ASSERT_TRUE(image.has_value());
        standin::bind_fake_reads(standin::FakeRead::KernelCopy);
    }
    void TearDown() override { reset_wrapper_cells_for_test(); }

    std::unique_ptr<UiGraph> graph() { return std::make_unique<UiGraph>(standin::host_ui_pages(), base()); }
    // Lays the graph out and makes its recording functions the game's.
    void build(UiGraph& g) {
        g.build();
        g.install(*image);
    }
    static std::uint64_t reads() { return standin::GUARDED_READS.load(); }
};

}  // namespace mx::controls::testing
