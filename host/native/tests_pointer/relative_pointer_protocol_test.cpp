// The relative-pointer descriptors the runtime builds, field by field against
// wayland-scanner's output for relative-pointer-unstable-v1.xml.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <wayland-client.h>

#include "host/native/wayland_protocol.h"
#include "host/tests/fake_win.h"
#include "relative-pointer-unstable-v1-client-protocol.h"

namespace mx::native {
namespace {

// The number of arguments a signature describes (a leading version and the
// nullable marks are not arguments).
std::size_t argument_count(const char* signature) {
    std::size_t n = 0;
    for (const char* c = signature; *c != '\0'; ++c)
        if (std::strchr("uifsonah", *c) != nullptr) ++n;
    return n;
}

TEST(RelativePointerProtocol, matches_the_scanners_descriptors) {
    mx::testing::FakeWindows windows;  // the heap
    // Built once a process: a reader of another test may have built them
    // with the pointer interface its library gave.
    reset_relative_pointer_protocol_for_test();
    RelativePointerProtocol built =
        build_relative_pointer_protocol(reinterpret_cast<const wl::Interface*>(&wl_pointer_interface));
    ASSERT_NE(built.manager, nullptr);
    // Our descriptor for each of the scanner's interfaces.
    auto ours_for = [&](const wl_interface* theirs) -> const void* {
        if (theirs == nullptr) return nullptr;
        if (theirs == &zwp_relative_pointer_manager_v1_interface) return built.manager;
        if (theirs == &zwp_relative_pointer_v1_interface) return built.relative_pointer;
        return theirs;  // a core interface: the very one we were given
    };
    auto same_messages = [&](const wl::Message* ours, const wl_message* theirs, int count, const char* what) {
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(std::string(what) + " " + theirs[i].name);
            EXPECT_STREQ(ours[i].name, theirs[i].name);
            EXPECT_STREQ(ours[i].signature, theirs[i].signature);
            for (std::size_t t = 0; t < argument_count(theirs[i].signature); ++t)
                EXPECT_EQ(static_cast<const void*>(ours[i].types[t]), ours_for(theirs[i].types[t])) << t;
        }
    };
    const struct {
        const wl::Interface* ours;
        const wl_interface* theirs;
    } pairs[] = {{built.manager, &zwp_relative_pointer_manager_v1_interface},
                 {built.relative_pointer, &zwp_relative_pointer_v1_interface}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.theirs->name);
        EXPECT_STREQ(p.ours->name, p.theirs->name);
        EXPECT_EQ(p.ours->version, p.theirs->version);
        ASSERT_EQ(p.ours->method_count, p.theirs->method_count);
        ASSERT_EQ(p.ours->event_count, p.theirs->event_count);
        same_messages(p.ours->methods, p.theirs->methods, p.theirs->method_count, "request");
        same_messages(p.ours->events, p.theirs->events, p.theirs->event_count, "event");
        if (p.theirs->event_count == 0) { EXPECT_EQ(p.ours->events, nullptr); }
    }
    // Built once: a second call gives the same descriptors.
    RelativePointerProtocol again =
        build_relative_pointer_protocol(reinterpret_cast<const wl::Interface*>(&wl_pointer_interface));
    EXPECT_EQ(again.manager, built.manager);
    EXPECT_EQ(again.relative_pointer, built.relative_pointer);
}

}  // namespace
}  // namespace mx::native
