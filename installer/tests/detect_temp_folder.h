/*
 * Gives file tests a folder of their own and the means to fill it. TempFolder creates the folder
 * when constructed and removes it with its contents when destroyed, so it must outlive every use
 * of the paths it hands out. The free functions make repeatable test data and view text as bytes.
 */
#pragma once
// A fresh folder under the system's temp folder for one test, removed after it.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace mx::installer::testing {

class TempFolder {
public:
    TempFolder() {
        std::random_device seed;
        // Two random numbers keep test processes running side by side apart; create_directories
        // would accept an existing folder without complaint.
        auto name = "marlinox-test-" + std::to_string(seed()) + "-" + std::to_string(seed());
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code form doesn't throw on a file system error, which would end the program if
        // it escaped a destructor.
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    std::filesystem::path write(std::string_view name, std::string_view content) const {
        // name should be relative, since an absolute path would replace path_. Folders inside name
        // must exist already.
        auto target = path_ / name;
        // Binary mode keeps Windows from turning \n into \r\n, which would change sizes and
        // digests.
        std::ofstream out(target, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        EXPECT_TRUE(out.good()) << "writing " << target;
        return target;
    }
    std::filesystem::path write(std::string_view name, const std::vector<std::uint8_t>& content) const {
        return write(name, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
    }
    std::filesystem::path make_folder(std::string_view name) const {
        auto target = path_ / name;
        std::filesystem::create_directories(target);
        return target;
    }

private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint32_t seed) {
    // The standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
    return bytes;
}

// A view, not a copy: the text must outlive the span.
inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace mx::installer::testing
