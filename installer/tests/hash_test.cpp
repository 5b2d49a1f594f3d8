/*
 * Checks SHA-256 digests in three ways: against fixed values, by comparing whole files and split
 * updates with the one-shot result, and against the system's sha256sum. Split hashing goes from
 * open_hasher through any number of update_hash calls to finish_hash, which also closes the
 * hasher, so nothing can be added afterwards. The other tests pin the errors for paths that can't
 * be opened and for negative NTSTATUS values, and the hex form in which digests are compared.
 */
#include "installer/hash.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "installer/sha256.h"
#include "installer/sha256_engine.h"
#include "installer/tests/detect_temp_folder.h"

namespace mx::installer {
namespace {

using testing::as_bytes;
using testing::random_bytes;
using testing::TempFolder;

constexpr std::string_view EMPTY_DIGEST = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(Hash, published_examples_give_their_digests) {
    struct Case {
        std::string message;
        std::string_view digest;
    };
    // Padding takes at least 9 bytes, one 0x80 and eight for the length, and a block has 64. So 55
    // bytes fill one block exactly (55 + 9 = 64) and 56 need a second; 119 fill two (119 + 9 =
    // 128) and 120 need a third.
    const Case cases[] = {
        {"", EMPTY_DIGEST},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Lengths where the padding and length field just fit in, or spill
        // into one more block.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    };
    for (const Case& c : cases) {
        auto digest = hash_bytes(as_bytes(c.message));
        ASSERT_TRUE(digest) << digest.error().text;
        EXPECT_EQ(*digest, c.digest) << "message of " << c.message.size() << " bytes";
    }
}

TEST(Hash, empty_file_and_empty_bytes_give_the_empty_message_digest) {
    TempFolder folder;
    auto file = hash_file(folder.write("empty.bin", ""));
    ASSERT_TRUE(file) << file.error().text;
    EXPECT_EQ(*file, EMPTY_DIGEST);
    // Here there is no buffer behind the input at all, unlike the empty string in the table.
    auto bytes = hash_bytes({});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, EMPTY_DIGEST);
}

TEST(Hash, file_digest_equals_bytes_digest_around_the_read_piece_size) {
    TempFolder folder;
    // With pieces of 1 MiB these sizes end in a full piece, in a piece of a single byte, and in
    // one that is a byte short.
    for (std::size_t size : {std::size_t{1} << 20, (std::size_t{1} << 20) + 1, (std::size_t{3} << 20) - 1}) {
        auto content = random_bytes(size, static_cast<std::uint32_t>(size));
        auto file = hash_file(folder.write("piece.bin", content));
        auto bytes = hash_bytes(content);
        ASSERT_TRUE(file && bytes);
        EXPECT_EQ(*file, *bytes) << size << " bytes";
    }
}

// The engine keeps a partial block between updates; every split of one
// message must give the one-shot digest.
TEST(Hash, split_updates_give_the_one_shot_digest) {
    auto message = random_bytes(300, 7);
    auto one_shot = hash_bytes(message);
    ASSERT_TRUE(one_shot);
    // The first cuts lie on and around the 64-byte block and the 55/56 padding border. A 0 makes
    // an update empty, which must not change the digest.
    for (std::size_t first : {0, 1, 55, 56, 63, 64, 65, 127, 128, 200, 300}) {
        for (std::size_t second : {0, 1, 8, 64, 100}) {
            // Only a first part of 300 with a second part above 0 is left out; subspan past the
            // end would be undefined. 200 + 100 stays in and leaves an empty last update.
            if (first + second > message.size()) continue;
            auto hasher = open_hasher();
            ASSERT_TRUE(hasher);
            std::span<const std::uint8_t> all(message);
            ASSERT_TRUE(update_hash(*hasher, all.first(first)));
            ASSERT_TRUE(update_hash(*hasher, all.subspan(first, second)));
            ASSERT_TRUE(update_hash(*hasher, all.subspan(first + second)));
            auto digest = finish_hash(*hasher);
            ASSERT_TRUE(digest);
            EXPECT_EQ(encode_hex(*digest), *one_shot) << first << " + " << second;
            EXPECT_FALSE(hasher->is_open());
        }
    }
}

// sha256sum prints the 64 hex digits first and the file name after them, so the first 64
// characters are the digest and a line cut off by the buffer does no harm. When the command can't
// be started or prints nothing, the result is empty and matches no digest.
std::string sha256sum_of(const std::filesystem::path& path) {
    std::string command = "sha256sum '" + path.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    char line[256] = {};
    std::string out = fgets(line, sizeof line, pipe) != nullptr ? std::string(line) : std::string();
    pclose(pipe);
    return out.substr(0, 64);
}

TEST(Hash, random_files_match_sha256sum) {
    if (std::system("command -v sha256sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sha256sum";
    TempFolder folder;
    std::uint32_t seed = 1;
    // The seed goes up with each size, so no file is just a longer copy of the one before.
    for (std::size_t size : {1, 55, 56, 63, 64, 65, 119, 120, 4096, 1000003, 5 << 20}) {
        auto path = folder.write("random.bin", random_bytes(size, seed++));
        auto digest = hash_file(path);
        ASSERT_TRUE(digest) << digest.error().text;
        EXPECT_EQ(*digest, sha256sum_of(path)) << size << " bytes";
    }
}

TEST(Hash, unopenable_paths_give_the_open_error_not_a_digest) {
    TempFolder folder;
    auto missing = hash_file(folder / "missing.exe");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
    // This text and the one for the folder are the POSIX messages for ENOENT and EISDIR.
    EXPECT_EQ(missing.error().text, "No such file or directory");

    auto directory = hash_file(folder.make_folder("folder.exe"));
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().text, "Is a directory");
}

TEST(Hash, negative_status_names_the_function_and_the_status) {
    struct Case {
        std::int32_t status;
        std::string_view text;  // empty: no error
    };
    // The sign alone decides: 0x103 is positive and no error, while 0xC0000008 has its top bit set
    // and turns negative in the cast. The text shows the status as unsigned, so -1 reads
    // 0xffffffff.
    const Case cases[] = {
        {0, ""},
        {0x103, ""},
        {static_cast<std::int32_t>(0xC0000008), "BCryptHashData failed (NTSTATUS 0xc0000008)"},
        {static_cast<std::int32_t>(0x80000000), "BCryptHashData failed (NTSTATUS 0x80000000)"},
        {-1, "BCryptHashData failed (NTSTATUS 0xffffffff)"},
    };
    for (const Case& c : cases) {
        auto result = describe_ntstatus(c.status, "BCryptHashData");
        if (c.text.empty()) {
            EXPECT_TRUE(result) << c.status;
        } else {
            ASSERT_FALSE(result) << c.status;
            EXPECT_EQ(result.error().kind, IoErrorKind::Other);
            EXPECT_EQ(result.error().text, c.text);
        }
    }
}

TEST(Hash, encode_hex_writes_two_lower_case_digits_a_byte) {
    // 0x0F checks that the leading zero of a byte is kept: "0f", not "f".
    const std::uint8_t bytes[] = {0x00, 0x0F, 0xA0};
    EXPECT_EQ(encode_hex(bytes), "000fa0");
    EXPECT_EQ(encode_hex({}), "");
}

TEST(Hash, finished_hasher_is_released_and_refuses_more_input) {
    auto hasher = open_hasher();
    ASSERT_TRUE(hasher);
    // Finishing without any update is allowed; it closes the hasher just the same.
    ASSERT_TRUE(finish_hash(*hasher));
    EXPECT_FALSE(hasher->is_open());
    EXPECT_FALSE(update_hash(*hasher, as_bytes("late")));
}

}  // namespace
}  // namespace mx::installer
