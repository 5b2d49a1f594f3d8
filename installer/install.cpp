/*
 * Installs marlinox into a game folder and reports each finished step in `lines`. install_into
 * inspects the folder first, then takes the loader's place, writes the icons, brings the bindings
 * up to date and sets the quarn option last. A step returns no value on success or its error text,
 * which ends the run; the steps done before it are not rolled back and their lines stay. New file
 * contents go through write_atomic, and text files are read through read_utf8_file.
 */
#include "installer/install.h"
#include "installer/utf8.h"

#include "installer/backup.h"
#include "installer/detect_names.h"
#include "installer/dll_identity.h"
#include "installer/folder_io.h"
#include "installer/hash.h"
#include "installer/hash_file_io.h"
#include "installer/icon_library.h"
#include "installer/merge.h"
#include "installer/quarn_option.h"
#include "installer/quarn_switch_disk.h"

namespace mx::installer {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view NO_GAME =
    "no supported game exe in this folder (marlinox supports one build; see the README)";

// Each name passed needs its own "{}" in `text`, since a failed find would make replace throw. The
// second search starts from the front again and finds the second pair because the first is already
// filled, provided `first` holds no "{}" itself.
std::string fill_names(std::string_view text, std::string_view first, std::string_view second = {}) {
    std::string out(text);
    out.replace(out.find("{}"), 2, first);
    if (!second.empty()) out.replace(out.find("{}"), 2, second);
    return out;
}


const char* install_word(DllState before) {
    switch (before) {
    case DllState::OursOlder:
        return "updated";
    case DllState::OursCurrent:
        return "reinstalled";
    // Covers Missing and GameOwn; install_into has already returned for Other by the time it asks
    // for the word.
    default:
        return "installed";
    }
}

std::string kept_summary(const std::vector<KeptChange>& kept) {
    std::size_t keys = 0;
    // Counts keys, not changes: two changes with 2 and 1 keys are reported as 3.
    for (const KeptChange& change : kept) keys += change.keys.size();
    if (keys == 0) return "no changes of yours to keep";
    return "kept your changes to " + std::to_string(keys) + " key(s)";
}

// Step 8: the defaults into a folder without marlinox.ini, or the user's file
// merged into them.
StepError install_bindings(const fs::path& ini, std::vector<std::string>& lines, const InstallRelease& release) {
    const std::string name(BINDINGS_FILE_NAME);
    // With no file there is nothing of the user's to save, so the defaults are written without a
    // backup.
    if (!is_regular_file_at(ini)) {
        if (auto written = write_atomic(ini, release.default_ini); !written)
            return map_step_error(written.error(), "writing marlinox.ini");
        lines.push_back("wrote the default bindings (" + name + ")");
        return std::nullopt;
    }
    auto text = read_utf8_file(ini);
    if (!text) return map_step_error(text.error(), "reading marlinox.ini");
    auto merged = merge_bindings(*text, release.past_defaults, release.default_ini);
    // No merge result means the file needs no change: it is neither backed up nor rewritten.
    if (!merged) {
        lines.push_back(name + ": up to date");
        return std::nullopt;
    }
    // The user's bytes are safe in their backup before the merged text replaces them.
    auto backup = save_backup(ini, *text);
    if (!backup) return map_step_error(backup.error(), "saving the old marlinox.ini");
    if (auto written = write_atomic(ini, merged->text); !written)
        return map_step_error(written.error(), "writing marlinox.ini");
    lines.push_back(name + ": brought up to the new defaults (it started from " + merged->base + "); " +
                    kept_summary(merged->kept) + "; the old file is " + display_file_name(*backup));
    // One indented line per change, such as `    [Move] jump run`, naming the keys whose changes
    // were kept.
    for (const KeptChange& change : merged->kept) {
        std::string keys;
        for (const std::string& key : change.keys) {
            if (!keys.empty()) keys += ' ';
            keys += key;
        }
        lines.push_back("    [" + change.label + "] " + keys);
    }
    return std::nullopt;
}

// Step 10: the `quarn` option of marlinox.ini and QUARN's own file.
StepError install_quarn(const fs::path& folder, bool quarn_on, QuarnChoice choice, std::vector<std::string>& lines) {
    // Keep carries on with the state detected before the install; On and the remaining choice
    // override it.
    const bool wanted = choice == QuarnChoice::Keep ? quarn_on : choice == QuarnChoice::On;
    const std::string name(BINDINGS_FILE_NAME);
    // When the option was off and stays off, marlinox.ini isn't even read.
    if (quarn_on || wanted) {
        const fs::path ini = folder / BINDINGS_FILE_NAME;
        auto text = read_utf8_file(ini);
        if (!text) return map_step_error(text.error(), "reading marlinox.ini");
        // The text is read afresh because install_bindings may just have replaced the file. With
        // Keep and the option on, this also puts the option back if the merged text lacks it. An
        // unchanged text causes no write.
        const std::string changed = set_quarn_option(*text, wanted);
        if (changed != *text) {
            if (auto written = write_atomic(ini, changed); !written)
                return map_step_error(written.error(), "writing marlinox.ini");
        }
    }
    // Runs on each install that wants the option, even if it was on before, while the restore
    // below runs only on a change from on to off. The ini has been written by then, so a failure
    // here leaves the new option value in place.
    if (wanted) {
        if (StepError failed = switch_quarn_off(folder, lines)) return failed;
        lines.push_back("QUARN: set up (" + name + ": quarn = on)");
    } else if (quarn_on) {
        if (StepError failed = restore_quarn(folder, lines)) return failed;
        lines.push_back("QUARN: no longer set up (" + name + ": quarn = off)");
    }
    return std::nullopt;
}

}  // namespace

// The values are matched to InstallRelease's members by position. The payload is a lambda, so
// runtime_payload runs only when install_into asks for it, after a supported game exe was found.
InstallRelease shipped_release() {
    return InstallRelease{
        SUPPORTED_BUILD, hash_file, [] { return runtime_payload(); }, ICON_LIBRARY,
        current_default_ini(), past_defaults(),
    };
}

// Uses the shipped files; the overload below takes any release, so the same steps can run with
// other contents, hasher or game identity.
StepError install_into(const fs::path& folder, QuarnChoice choice, std::vector<std::string>& lines) {
    return install_into(folder, choice, lines, shipped_release());
}

StepError install_into(const fs::path& folder, QuarnChoice choice, std::vector<std::string>& lines,
                       const InstallRelease& release) {
    auto detected = detect_folder(folder, release.identity, release.hasher);
    if (!detected) return map_step_error(detected.error(), "reading the folder");
    const FolderStatus& status = *detected;
    if (!status.game_exe) return std::string(NO_GAME);
    // Fetched before the first change to the folder, so a payload that can't be had leaves
    // everything as it was.
    auto payload = release.payload();
    if (!payload) return payload.error();

    const std::string game = display_file_name(*status.game_exe);
    lines.push_back("game: " + game + " (supported build)");

    const fs::path loader = folder / LOADER_DLL_NAME;
    switch (status.loader) {
    case DllState::Other:
        return fill_names("{} here is neither the game's own nor marlinox (another mod?); left alone. Put the "
                            "game's own file back to install",
                            LOADER_DLL_NAME);
    case DllState::GameOwn:
        // The game's loader must move to its second name before write_atomic below takes over the
        // first, or the game's only copy would be overwritten.
        if (const std::error_code ec = quarn_disk::replace_file(loader, folder / LOADER_ORIGINAL_NAME))
            return map_step_error(io_error_from(ec), "keeping the game's FidelityFX loader");
        lines.push_back(fill_names("kept the game's {} as {}", LOADER_DLL_NAME, LOADER_ORIGINAL_NAME));
        break;
    case DllState::Missing:
    case DllState::OursOlder:
    case DllState::OursCurrent:
        // In these three states the file under the loader's name is absent or marlinox's own, so
        // the game's loader has to be present under LOADER_ORIGINAL_NAME. Otherwise the install
        // stops before it writes anything.
        if (!status.loader_original_ok)
            return fill_names("the game's own {} is missing (not here, not as {}); restore the game's files "
                                "(verify / reinstall) and try again",
                                LOADER_DLL_NAME, LOADER_ORIGINAL_NAME);
        break;
    }

    if (auto written = write_atomic(loader, *payload); !written)
        return map_step_error(written.error(), "writing marlinox");
    lines.push_back(std::string(install_word(status.loader)) + " marlinox (" + std::string(LOADER_DLL_NAME) + ")");

    if (auto written = write_atomic(folder / ICON_LIBRARY_NAME, release.icon_library); !written)
        return map_step_error(written.error(), "writing the icon library");
    lines.push_back("wrote the key icons (" + std::string(ICON_LIBRARY_NAME) + ")");

    // Must come before install_quarn, which edits marlinox.ini and fails if it can't read the
    // file.
    if (StepError failed = install_bindings(folder / BINDINGS_FILE_NAME, lines, release)) return failed;

    // Older patched copies are only reported here, not deleted.
    for (const fs::path& copy : status.patched_copies) {
        lines.push_back(display_file_name(copy) +
                        " is an older marlinox install (a patched copy of the game); it isn't needed any more: "
                        "start " +
                        game + " the usual way. Uninstall removes it");
    }

    if (StepError failed = install_quarn(folder, status.quarn_on, choice, lines)) return failed;

    lines.push_back("done: start " + game + " with your host as usual");
    return std::nullopt;
}

// marlinox.ini becomes marlinox.marlinox-tmp in the same folder. Targets that differ only in their
// extension share one temporary name, so they must be written one after the other.
fs::path temp_path_for(const fs::path& target) {
    fs::path temp = target;
    temp.replace_extension(".marlinox-tmp");
    return temp;
}

// `path` itself is touched only by the final replace, so a failed write leaves the old file as it
// was.
IoResult<void> write_atomic(const fs::path& path, std::string_view bytes) {
    const fs::path temp = temp_path_for(path);
    if (const std::error_code ec = quarn_disk::write_flushed(temp, bytes)) return io_error_from(ec);
    if (const std::error_code ec = quarn_disk::replace_file(temp, path)) {
        (void)remove_file(temp);  // a failure to delete it leaves one more own file
        return io_error_from(ec);
    }
    return {};
}

IoResult<void> write_atomic(const fs::path& path, std::span<const std::uint8_t> bytes) {
    // Looks at the same bytes as characters without copying them; an embedded zero byte does no
    // harm, as the length is passed along.
    return write_atomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string map_step_error(const IoError& error, std::string_view step) {
    return std::string(step) + ": " + error.text;
}

// Refuses invalid UTF-8 rather than repairing it, so a damaged file is never merged and written
// back. The bytes are otherwise unchanged: a byte-order mark and CRs are still in the text.
IoResult<std::string> read_utf8_file(const fs::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return bytes.take_error();
    std::string text(bytes->begin(), bytes->end());
    if (!is_valid_utf8(text)) return other_error("not valid UTF-8");
    return text;
}

}  // namespace mx::installer
