#include "host/process/env.h"

#include "base/text.h"
#include "host/win/win_cells.h"

namespace mx {

std::optional<Vec<char16_t>> get_env_var(std::string_view name) {
    auto get = bound<win::GetEnvironmentVariableWFn>(FILE_CELLS.get_environment_variable);
    if (get == nullptr) return std::nullopt;
    Vec<char16_t> wide_name = utf8_to_utf16(name);
    wide_name.push_back(u'\0');

    constexpr win::Dword LONGEST = 0x8000;
    Vec<char16_t> buffer;
    buffer.resize(512);
    for (;;) {
        auto size = static_cast<win::Dword>(buffer.size());
        win::Dword n = get(wide_name.data(), buffer.data(), size);
        if (n == 0) return std::nullopt;
        if (n < size) {
            buffer.resize(n);
            return buffer;
        }
        // n is the room the value needs; it must grow, or the answer makes no sense.
        if (n > LONGEST || n == size) return std::nullopt;
        buffer.resize(n);
    }
}

}  // namespace mx
