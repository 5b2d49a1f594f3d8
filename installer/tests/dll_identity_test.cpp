/*
 * Checks how a DLL on disk is sorted into missing, the game's own, this release's runtime, an
 * older runtime or something else, and how the runtime payload is read from a folder. The
 * classification tests write real files into a fresh temporary folder and take their digests from
 * hash_bytes, so no digest is spelled out here. The payload tests pin the two error texts a user
 * can see, one for an absent file and one for a wrong one. The PayloadCell tests count the calls
 * of a loader to show that a failure is retried and a success is kept.
 */
#include "installer/dll_identity.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "installer/detect_names.h"
#include "installer/hash.h"
#include "installer/tests/detect_temp_folder.h"

namespace mx::installer {
namespace {

using testing::as_bytes;
using testing::TempFolder;

// A stand-in runtime file: some bytes with the marker inside.
std::string runtime_bytes(char filler = 'r') {
    // The marker sits between two runs of filler, so a scan must get past bytes on both sides.
    // Another filler gives a file of the same size with the same marker but another digest, which
    // the payload test needs for its wrong digest case.
    return std::string(100, filler) + std::string(RUNTIME_MARKER) + std::string(50, filler);
}

std::string digest_of(std::string_view content) { return hash_bytes(as_bytes(content)).value(); }

TEST(DllIdentity, states_follow_from_content) {
    const std::string runtime = runtime_bytes();
    const std::string runtime_digest = digest_of(runtime);
    const std::string game = "the game's own loader";
    const std::string game_digest = digest_of(game);
    std::string one_byte_off = runtime;
    // The filler is 'r', so this changes the digest while the size and the marker stay as they
    // were.
    one_byte_off[0] = 'x';

    struct Case {
        const char* what;
        std::optional<std::string> content;  // none: nothing under the name
        DllState state;
    };
    // Only size and digest together give OursCurrent. The marker alone gives OursOlder, in a file
    // of any size and at any place in it, even in a plain text.
    const Case cases[] = {
        {"nothing there", std::nullopt, DllState::Missing},
        {"this release's runtime", runtime, DllState::OursCurrent},
        {"right size with the marker, one byte off", one_byte_off, DllState::OursOlder},
        {"the marker in a text of another size", "notes: marlinox_dll_main was here", DllState::OursOlder},
        {"the marker at the very start", std::string(RUNTIME_MARKER) + "tail", DllState::OursOlder},
        {"the marker at the very end", "head" + std::string(RUNTIME_MARKER), DllState::OursOlder},
        {"the marker cut one byte short", "marlinox_dll_mai", DllState::Other},
        {"the game's own file", game, DllState::GameOwn},
        {"another mod's file", "another mod", DllState::Other},
        {"an empty file", "", DllState::Other},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        auto path = folder / "amd_fidelityfx_loader_xbox.dll";
        if (c.content) folder.write("amd_fidelityfx_loader_xbox.dll", *c.content);
        auto state = classify_dll(path, game_digest, runtime.size(), runtime_digest);
        ASSERT_TRUE(state) << c.what << ": " << state.error().text;
        EXPECT_EQ(*state, c.state) << c.what;
    }
}

TEST(DllIdentity, folder_under_the_name_is_missing) {
    TempFolder folder;
    auto path = folder.make_folder("amd_fidelityfx_loader_xbox.dll");
    // A folder counts as nothing under the name, and it comes back as a state, not as a read
    // error. The size and the digests play no part in that.
    auto state = classify_dll(path, digest_of("game"), 10, digest_of("runtime"));
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, DllState::Missing);
}

TEST(DllIdentity, empty_file_is_the_game_own_only_when_the_game_digest_is_the_empty_message) {
    TempFolder folder;
    auto path = folder.write("vcruntime140_1.dll", "");
    // The runtime size of 0 equals the file's size, but there is no runtime digest, so that match
    // doesn't make the file ours. The game digest decides; the same empty content against another
    // game digest is Other in the table above.
    auto state = classify_dll(path, digest_of(""), 0, {});
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, DllState::GameOwn);
}

// Without a runtime size and digest every runtime build is an older one, even
// this release's exact bytes.
TEST(DllIdentity, runtime_without_size_and_digest_is_older) {
    TempFolder folder;
    const std::string runtime = runtime_bytes();
    auto path = folder.write("vcruntime140_1.dll", runtime);
    auto state = classify_dll(path, digest_of("game"), 0, {});
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, DllState::OursOlder);
}

TEST(DllIdentity, marker_scan_finds_the_marker_anywhere_and_nowhere_else) {
    // 3 << 20 is 3 MiB, or 3145728 bytes. 'm' is also the marker's first letter, so a scan meets a
    // possible start at every byte.
    std::string big(3 << 20, 'm');
    EXPECT_FALSE(contains_runtime_marker(as_bytes(big)));
    // The marker replaces the very last bytes, so the size stays the same and a scan that stops
    // one position early misses it.
    big.replace(big.size() - RUNTIME_MARKER.size(), RUNTIME_MARKER.size(), RUNTIME_MARKER);
    EXPECT_TRUE(contains_runtime_marker(as_bytes(big)));
    EXPECT_FALSE(contains_runtime_marker({}));
}

// The braces stand for the folder that was searched; fill puts it in.
const std::string NOT_NEXT_TO =
    "marlinox.dll isn't next to the installer ({}). Extract the whole release zip to a folder "
    "first, then run the installer from there";
// A wrong size and a wrong digest share this text, which names no folder.
const std::string NOT_THIS_RELEASE =
    "marlinox.dll next to the installer isn't the one from this release (damaged, or from another "
    "version). Download the release zip again and extract all of it";

// Replaces the first "{}" only. The text must contain one: without it find returns npos and
// replace throws std::out_of_range.
std::string fill(std::string text, const std::string& value) {
    return text.replace(text.find("{}"), 2, value);
}

TEST(DllIdentity, payload_is_read_and_checked_beside_the_installer) {
    const std::string runtime = runtime_bytes();
    const std::string digest = digest_of(runtime);
    struct Case {
        const char* what;
        std::optional<std::string> content;
        std::string message;  // empty: the bytes come back
    };
    const Case cases[] = {
        {"missing", std::nullopt, NOT_NEXT_TO},
        {"wrong size", runtime + "x", NOT_THIS_RELEASE},
        {"right size, wrong digest", runtime_bytes('s'), NOT_THIS_RELEASE},
        {"this release's file", runtime, ""},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        if (c.content) folder.write("marlinox.dll", *c.content);
        auto payload = load_runtime_payload(folder.path(), runtime.size(), digest);
        if (c.message.empty()) {
            ASSERT_TRUE(payload) << c.what << ": " << payload.error();
            EXPECT_EQ(std::string(payload->begin(), payload->end()), runtime);
        } else {
            ASSERT_FALSE(payload) << c.what;
            // Only NOT_NEXT_TO has a place for the folder, so the other text must not go through
            // fill.
            std::string expected = c.message == NOT_NEXT_TO ? fill(c.message, display_path(folder.path()))
                                                            : c.message;
            EXPECT_EQ(payload.error(), expected) << c.what;
        }
    }
}

TEST(DllIdentity, a_folder_named_like_the_payload_is_not_next_to_the_installer) {
    TempFolder folder;
    folder.make_folder("marlinox.dll");
    auto payload = load_runtime_payload(folder.path(), 10, digest_of("x"));
    ASSERT_FALSE(payload);
    EXPECT_EQ(payload.error(), fill(NOT_NEXT_TO, display_path(folder.path())));
}

TEST(DllIdentity, shipped_payload_is_looked_for_beside_the_running_program) {
    // The test program stands in for the installer; nothing lies beside it.
    auto own = own_executable_path();
    ASSERT_TRUE(own);
    // This needs a build folder without a marlinox.dll; one beside the test program would change
    // the result.
    auto payload = runtime_payload();
    ASSERT_FALSE(payload);
    EXPECT_EQ(payload.error(), fill(NOT_NEXT_TO, display_path(own->parent_path())));
}

// After a failed load the user puts marlinox.dll in place; the next install
// of the same run must find it.
TEST(DllIdentity, payload_cell_tries_again_after_a_failure) {
    TempFolder folder;
    const std::string runtime = runtime_bytes();
    const std::string digest = digest_of(runtime);
    int loads = 0;
    // The loader captures by reference, so the folder, the bytes and the digest are declared
    // before the cell and outlive it.
    PayloadCell cell([&] {
        ++loads;
        return load_runtime_payload(folder.path(), runtime.size(), digest);
    });

    auto first = cell.get();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), fill(NOT_NEXT_TO, display_path(folder.path())));

    folder.write("marlinox.dll", runtime);
    auto second = cell.get();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(std::string(second->begin(), second->end()), runtime);
    // One load failed and one succeeded; a cell that kept the first error would stop at 1.
    EXPECT_EQ(loads, 2);
}

TEST(DllIdentity, payload_cell_keeps_a_success_for_good) {
    TempFolder folder;
    const std::string runtime = runtime_bytes();
    auto path = folder.write("marlinox.dll", runtime);
    // Atomic because the loader runs on whichever job thread gets to it.
    std::atomic<int> loads = 0;
    PayloadCell cell([&] {
        ++loads;
        return load_runtime_payload(folder.path(), runtime.size(), digest_of(runtime));
    });

    // Concurrent jobs: one loads, the others wait for its outcome.
    std::vector<std::thread> jobs;
    std::atomic<int> successes = 0;
    for (int i = 0; i < 8; ++i)
        jobs.emplace_back([&] { successes += cell.get().has_value() ? 1 : 0; });
    // All jobs must be done before the counter is compared and the file is removed, or a late job
    // could still be loading.
    for (auto& job : jobs) job.join();
    EXPECT_EQ(successes, 8);

    // With the file gone a new load would fail, so a success here can only come from the kept
    // bytes. The count then stays at 1 after nine calls of get.
    std::filesystem::remove(path);
    auto later = cell.get();
    ASSERT_TRUE(later);
    EXPECT_EQ(later->size(), runtime.size());
    EXPECT_EQ(loads, 1);
}

}  // namespace
}  // namespace mx::installer
