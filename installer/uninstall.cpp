/*
 * Takes marlinox out of a game folder in one pass. Detection runs once, and its FolderStatus
 * decides what each step does: the loader first, then vcruntime and the Holmvik configuration,
 * then the QUARN setting, and the deletions last. The steps share one list of lines, and a
 * Failures object on top of it remembers the first error. The status isn't refreshed between
 * steps.
 */
#include "installer/uninstall.h"

#include <algorithm>

#include "installer/detect_names.h"
#include "installer/dll_identity.h"
#include "installer/folder_io.h"
#include "installer/hash.h"
#include "installer/holmvik.h"
#include "installer/install.h"
#include "installer/quarn_switch_disk.h"

namespace mx::installer {

namespace fs = std::filesystem;

namespace {

// The runtime of an older release counts too, so an uninstaller can also remove what an earlier
// one installed.
bool is_ours(DllState state) { return state == DllState::OursOlder || state == DllState::OursCurrent; }

// Fills the first two "{}" in order. The text must hold both: with one missing, find gives npos
// and replace throws.
std::string fill(std::string text, std::string_view first, std::string_view second) {
    text.replace(text.find("{}"), 2, first);
    text.replace(text.find("{}"), 2, second);
    return text;
}

// Collects the failures: each gets its line, the first is the result.
class Failures {
public:
    explicit Failures(std::vector<std::string>& lines) : lines_(lines) {}
    void report(std::string text) {
        lines_.push_back("failed: " + text);
        // The text is moved only after the line above has copied it, and only for the first
        // failure.
        if (!first_) first_ = std::move(text);
    }
    // Moves the stored error out, so it is callable only on an expiring object, once at the end.
    // Empty when nothing was reported.
    StepError first() && { return std::move(first_); }

private:
    std::vector<std::string>& lines_;
    StepError first_;
};

bool is_kept(const fs::path& file, std::span<const fs::path> keep) {
    // same_file is asked instead of comparing paths, so another spelling of a kept path still
    // protects the file.
    return std::any_of(keep.begin(), keep.end(), [&](const fs::path& k) { return same_file(file, k); });
}

void put_loader_back(const fs::path& folder, const FolderStatus& status, std::vector<std::string>& lines,
                     Failures& failures) {
    // The kept original must be verified, and its target must be marlinox' runtime or absent. Any
    // other DLL under the loader's name is left alone and not overwritten.
    const bool can_put_back =
        status.loader_original_ok && (is_ours(status.loader) || status.loader == DllState::Missing);
    if (can_put_back) {
        if (const std::error_code ec = quarn_disk::replace_file(folder / LOADER_ORIGINAL_NAME, folder / LOADER_DLL_NAME)) {
            failures.report(map_step_error(io_error_from(ec), "putting the game's FidelityFX loader back"));
        } else {
            lines.push_back("removed marlinox; the game's " + std::string(LOADER_DLL_NAME) + " is back");
        }
    } else if (is_ours(status.loader)) {
        failures.report(fill("the game's own {} isn't here as {}; marlinox stays so the game keeps a working file. "
                             "Restore the game's files (verify / reinstall) instead",
                             LOADER_DLL_NAME, LOADER_ORIGINAL_NAME));
    } else {
        lines.push_back("marlinox isn't installed here (the game's FidelityFX loader is as it was)");
    }
}

void undo_holmvik(const fs::path& folder, const FolderStatus& status,
                  const std::optional<fs::path>& holmvik_config, std::vector<std::string>& lines,
                  Failures& failures) {
    // Neither the runtime nor a verified original is here, so this folder was not set up for
    // Holmvik and its configuration isn't touched.
    if (!is_ours(status.vcruntime) && !status.vcruntime_original_ok) return;
    // With a verified original but another DLL in place, neither branch applies: no file is moved,
    // but the configuration below is still undone.
    if (status.vcruntime_original_ok && (is_ours(status.vcruntime) || status.vcruntime == DllState::Missing)) {
        if (const std::error_code ec =
                quarn_disk::replace_file(folder / VCRUNTIME_ORIGINAL_NAME, folder / VCRUNTIME_DLL_NAME)) {
            failures.report("putting the game's " + std::string(VCRUNTIME_DLL_NAME) +
                            " back: " + io_error_from(ec).text);
            // The runtime may still be in place, so the configuration edit stays with it.
            return;
        }
        lines.push_back("Holmvik: removed marlinox; the game's " + std::string(VCRUNTIME_DLL_NAME) + " is back");
    } else if (is_ours(status.vcruntime)) {
        failures.report(fill("the game's own {} isn't here as {}; marlinox' stays so the game keeps a working "
                             "file. Restore the game's files (verify / reinstall) instead",
                             VCRUNTIME_DLL_NAME, VCRUNTIME_ORIGINAL_NAME));
        return;
    }
    if (holmvik_config) {
        if (StepError failed = restore_holmvik_config(*holmvik_config, lines)) failures.report(std::move(*failed));
    }
}

void remove_files(const FolderStatus& status, std::span<const fs::path> keep, std::vector<std::string>& lines,
                  Failures& failures) {
    const auto remove_one = [&](const fs::path& file, bool patched_copy) {
        const std::string name = display_file_name(file);
        // Checked before the removal, for patched copies and own files alike.
        if (is_kept(file, keep)) {
            lines.push_back("kept " + name + " (it belongs to the installer that is running)");
            return;
        }
        // A failure concerns this file only; the loops below go on with the next.
        if (const std::error_code ec = remove_file(file)) {
            failures.report(map_step_error(io_error_from(ec), "removing " + name + " (is the game still running?)"));
        } else {
            lines.push_back(patched_copy ? "removed " + name + " (an older marlinox install)" : "removed " + name);
        }
    };
    for (const fs::path& copy : status.patched_copies) remove_one(copy, true);
    for (const fs::path& file : status.own_files) remove_one(file, false);
}

}  // namespace

std::vector<fs::path> installer_own_files() {
    auto own = own_executable_path();
    if (!own) return {};
    return {*own, own->parent_path() / RUNTIME_PAYLOAD_NAME};
}

StepError uninstall_from(const fs::path& folder, const std::optional<fs::path>& holmvik_config,
                         std::vector<std::string>& lines) {
    // The callee gets only a span, so this vector must live until the call returns.
    const std::vector<fs::path> keep = installer_own_files();
    return uninstall_from(folder, holmvik_config, lines, SUPPORTED_BUILD, hash_file, keep);
}

StepError uninstall_from(const fs::path& folder, const std::optional<fs::path>& holmvik_config,
                         std::vector<std::string>& lines, const BuildIdentity& identity, const FileHasher& hasher,
                         std::span<const fs::path> keep) {
    auto detected = detect_folder(folder, identity, hasher);
    if (!detected) return map_step_error(detected.error(), "reading the folder");
    const FolderStatus& status = *detected;

    // Holds a reference to lines, so failures and successes appear in the order they happened.
    Failures failures(lines);
    put_loader_back(folder, status, lines, failures);
    undo_holmvik(folder, status, holmvik_config, lines, failures);
    if (StepError failed = restore_quarn(folder, lines)) failures.report(std::move(*failed));
    remove_files(status, keep, lines, failures);
    return std::move(failures).first();
}

}  // namespace mx::installer
