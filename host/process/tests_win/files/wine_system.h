#pragma once
// The real system calls the Wine tests make themselves, behind plain types
// (the system's headers and the runtime's own declarations do not mix).

#include <cstdint>
#include <string>

namespace mx::wine {

std::u16string exe_folder();  // ends in a separator
std::string read_text(const std::u16string& path);  // "<missing>" when it cannot be opened
bool write_text(const std::u16string& path, const std::string& text);
bool exists(const std::u16string& path);
void remove_file(const std::u16string& path);
void make_folder(const std::u16string& path);
bool copy_file(const std::u16string& from, const std::u16string& to);
void* load_module(const std::u16string& path);
void free_module(void* module);
bool set_current_directory(const std::u16string& path);
bool set_environment(const std::u16string& name, const std::u16string& value);
void sleep_ms(unsigned ms);
bool same_path(const std::u16string& a, const std::u16string& b);  // case-insensitive
std::uintptr_t process_image();
std::uintptr_t kernel32_export(const std::string& name);

// How another program saves a file over the one in place.
enum class SaveKind { MoveOverIt, Replaced, RenamePair };  // Replaced: through ReplaceFileW

// What a CreateFileW made by `create_file_saving_meanwhile` does: after each
// open of an existing file, and while that handle is open, it saves `text`
// over the file the way `kind` says and counts the saves the system refused.
// A move onto a file that is open is refused whatever its sharing (the
// system's rule for replacing an open file), so only the other two kinds
// depend on the reader's share mode.
struct SaveWhileOpen {
    SaveKind kind = SaveKind::MoveOverIt;
    std::string text;
    int saves = 0;
    int refused = 0;
    std::uint32_t last_error = 0;  // of the last refused save
};

// A CreateFileW for the runtime's slot, acting on `plan` (null: the real one alone).
std::uintptr_t create_file_saving_meanwhile(SaveWhileOpen* plan);

// Another program holding a file open for reading, sharing read, write and
// delete: its handle (null when the open failed), and its close.
void* hold_open(const std::u16string& path);
void let_go(void* held);
// MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING): 0 when it moved, else
// the error it gave.
std::uint32_t move_over(const std::u16string& from, const std::u16string& to);

}  // namespace mx::wine
