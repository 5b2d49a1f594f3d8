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

}  // namespace mx::wine
