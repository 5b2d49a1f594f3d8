#include "installer/detect.h"

#include <algorithm>

#include "installer/detect_names.h"
#include "installer/folder_io.h"
#include "installer/hash.h"
#include "installer/hash_file_io.h"
#include "installer/ini_options.h"

namespace mx::installer {

namespace {

namespace fs = std::filesystem;

template <class Keep>
IoResult<std::vector<fs::path>> list_kept(const fs::path& folder, Keep keep) {
    auto entries = list_folder(folder);
    if (!entries) return entries.take_error();
    std::vector<fs::path> kept;
    for (FolderEntry& entry : *entries)
        if (keep(entry)) kept.push_back(std::move(entry.path));
    std::stable_sort(kept.begin(), kept.end(), file_name_before);
    return kept;
}

bool digest_is(const FileHasher& hasher, const fs::path& path, std::string_view digest) {
    if (!is_regular_file_at(path)) return false;
    auto got = hasher(path);
    return got && *got == digest;
}

// Whatever the file's size: the install undoes QUARN's edit only when this
// says the user set it up, so a large file must not hide their choice.
bool read_quarn_on(const fs::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return false;
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return read_quarn_option(text).value_or(false);
}

}  // namespace

IoResult<FolderStatus> detect_folder(const fs::path& folder) {
    return detect_folder(folder, SUPPORTED_BUILD, hash_file);
}

IoResult<FolderStatus> detect_folder(const fs::path& folder, const BuildIdentity& identity,
                                     const FileHasher& hasher) {
    FolderStatus status;

    auto exes = list_kept(folder, is_exe_file);
    if (!exes) return exes.take_error();
    auto own = list_kept(folder, is_own_file);
    if (!own) return own.take_error();
    status.own_files = std::move(own).value();

    for (const fs::path& exe : *exes)
        if (is_patched_copy(exe)) status.patched_copies.push_back(exe);

    // One exe that cannot be read (a crash reporter held open) must not hide
    // the game behind it: note it and go on.
    for (const fs::path& exe : *exes) {
        if (is_patched_copy(exe)) continue;
        auto digest = hasher(exe);
        if (!digest) {
            status.unreadable_exes.push_back({exe, digest.take_error()});
            continue;
        }
        if (*digest == identity.game_exe_sha256) {
            status.game_exe = exe;
            break;
        }
    }
    if (!status.game_exe && !status.unreadable_exes.empty())
        return status.unreadable_exes.front().error;

    auto loader = classify_dll(folder / LOADER_DLL_NAME, identity.game_loader_sha256,
                               identity.runtime_dll_size, identity.runtime_dll_sha256);
    if (!loader) return loader.take_error();
    status.loader = *loader;
    status.loader_original_ok =
        digest_is(hasher, folder / LOADER_ORIGINAL_NAME, identity.game_loader_sha256);

    // A runtime build under this name is always an older one: this installer
    // never puts it there.
    auto vcruntime = classify_dll(folder / VCRUNTIME_DLL_NAME, identity.game_vcruntime_sha256, 0, {});
    if (!vcruntime) return vcruntime.take_error();
    status.vcruntime = *vcruntime;
    status.vcruntime_original_ok =
        digest_is(hasher, folder / VCRUNTIME_ORIGINAL_NAME, identity.game_vcruntime_sha256);

    status.quarn_on = read_quarn_on(folder / BINDINGS_FILE_NAME);
    return status;
}

}  // namespace mx::installer
