#pragma once
// What stands under a DLL name of the game folder, told by content: every
// build of the runtime carries its entry export's name, the game's own files
// are known by digest. And the payload: this release's runtime file, shipped
// beside the installer as marlinox.dll, read and checked before an install
// writes it into a game folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "installer/io_error.h"

namespace mx::installer {

enum class DllState : std::uint8_t {
    OursOlder = 0,    // carries the marker, but is not this release's runtime
    OursCurrent = 1,  // carries the marker, with this release's size and digest
    Missing = 2,      // no regular file under the name
    GameOwn = 3,      // no marker; the game's own digest
    Other = 5,        // no marker, any other content
};

// The 17 bytes of the runtime's entry export name; a file counts as a build
// of the runtime when they occur at any offset.
inline constexpr std::string_view RUNTIME_MARKER = "marlinox_dll_main";

inline constexpr std::string_view RUNTIME_PAYLOAD_NAME = "marlinox.dll";

bool contains_runtime_marker(std::span<const std::uint8_t> bytes);

// Reads the whole file. A file with the marker is hashed only when its size is
// runtime_size; pass size 0 and an empty digest for a name where a runtime
// build can only be an older one. Read and hashing errors are returned.
IoResult<DllState> classify_dll(const std::filesystem::path& path, std::string_view game_sha256,
                                std::uint64_t runtime_size, std::string_view runtime_sha256);

// The runtime's bytes, or the message telling the user why they can't be used.
using Payload = Expected<std::vector<std::uint8_t>, std::string>;

// marlinox.dll beside the installer's own executable, checked against this
// release's RUNTIME_DLL_SIZE and RUNTIME_DLL_SHA256.
Payload load_runtime_payload();
// The same from a given folder against a given size and digest.
Payload load_runtime_payload(const std::filesystem::path& installer_folder,
                             std::uint64_t runtime_size, std::string_view runtime_sha256);

// A process-wide cell for the payload. The first caller loads it while later
// ones wait; a success is kept for the rest of the process (the bytes never
// change), a failure is not, so the user can put marlinox.dll in place as the
// message asks and try again without restarting.
class PayloadCell {
public:
    using Loader = std::function<Payload()>;
    explicit PayloadCell(Loader loader) : loader_(std::move(loader)) {}

    // The bytes stay valid as long as the cell.
    Expected<std::span<const std::uint8_t>, std::string> get();

private:
    Loader loader_;
    std::mutex lock_;
    std::unique_ptr<const std::vector<std::uint8_t>> bytes_;
};

// RUNTIME_PAYLOAD's accessor: load_runtime_payload() through a PayloadCell.
Expected<std::span<const std::uint8_t>, std::string> runtime_payload();

// The installer's own executable.
IoResult<std::filesystem::path> own_executable_path();

}  // namespace mx::installer
