/*
 * Tells what stands under a DLL name by reading the file whole, looking for the marker, then
 * comparing size and digest. The payload path uses the same reading and hashing, but turns each
 * failure into text for the user. runtime_payload() asks one static cell, whose loader finds the
 * installer's folder and then checks the bytes found there.
 */
#include "installer/dll_identity.h"

#include "installer/detect_names.h"
#include "installer/folder_io.h"
#include "installer/hash.h"
#include "installer/hash_file_io.h"
#include "installer/supported_build.h"

namespace mx::installer {

bool contains_runtime_marker(std::span<const std::uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text.find(RUNTIME_MARKER) != std::string_view::npos;
}

IoResult<DllState> classify_dll(const std::filesystem::path& path, std::string_view game_sha256,
                                std::uint64_t runtime_size, std::string_view runtime_sha256) {
    // An absent name is a state, not an error, and so is a folder under that name. A file that
    // vanishes after this check comes back as a read error instead.
    if (!is_regular_file_at(path)) return DllState::Missing;
    auto bytes = read_whole_file(path);
    if (!bytes) return bytes.take_error();
    bool ours = contains_runtime_marker(*bytes);
    // With runtime_size 0 a file with the marker always ends here, since holding the marker makes
    // it at least 17 bytes long.
    if (ours && bytes->size() != runtime_size) return DllState::OursOlder;
    auto digest = hash_bytes(*bytes);
    if (!digest) return digest.take_error();
    if (ours) return *digest == runtime_sha256 ? DllState::OursCurrent : DllState::OursOlder;
    return *digest == game_sha256 ? DllState::GameOwn : DllState::Other;
}

Payload load_runtime_payload(const std::filesystem::path& installer_folder,
                             std::uint64_t runtime_size, std::string_view runtime_sha256) {
    const std::string name(RUNTIME_PAYLOAD_NAME);
    const std::string not_this_release =
        name +
        " next to the installer isn't the one from this release (damaged, or from another "
        "version). Download the release zip again and extract all of it";
    auto bytes = read_whole_file(installer_folder / RUNTIME_PAYLOAD_NAME);
    if (!bytes) {
        return name + " isn't next to the installer (" + display_path(installer_folder) +
               "). Extract the whole release zip to a folder first, then run the installer from "
               "there";
    }
    if (bytes->size() != runtime_size) return not_this_release;
    auto digest = hash_bytes(*bytes);
    if (!digest) return digest.error().text;
    if (*digest != runtime_sha256) return not_this_release;
    return std::move(bytes).value();
}

Payload load_runtime_payload() {
    auto own = own_executable_path();
    if (!own) return "can't find the installer's own folder: " + own.error().text;
    return load_runtime_payload(own->parent_path(), RUNTIME_DLL_SIZE, RUNTIME_DLL_SHA256);
}

Expected<std::span<const std::uint8_t>, std::string> PayloadCell::get() {
    // Held while the loader runs, so a loader must not call get() on the same cell: std::mutex is
    // not recursive.
    std::lock_guard hold(lock_);
    if (!bytes_) {
        auto loaded = loader_();
        // bytes_ stays null here, which is what makes the next call load again.
        if (!loaded) return loaded.error();
        // Set once and not replaced, so spans already handed out stay valid after the lock is
        // released.
        bytes_ = std::make_unique<const std::vector<std::uint8_t>>(std::move(loaded).value());
    }
    return std::span<const std::uint8_t>(*bytes_);
}

Expected<std::span<const std::uint8_t>, std::string> runtime_payload() {
    static PayloadCell RUNTIME_PAYLOAD([] { return load_runtime_payload(); });
    return RUNTIME_PAYLOAD.get();
}

}  // namespace mx::installer
