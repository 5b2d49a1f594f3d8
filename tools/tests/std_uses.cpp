// Check fixture: the header-only standard facilities the runtime may use, in
// the forms that reach the C and C++ support functions (reports of bad
// accesses, string search and comparison, pure virtual calls, deleting
// destructors). Linked into a DLL like the runtime's, it must link and add no
// import.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace {

struct Shape {
    virtual ~Shape() = default;
    virtual int sides() const = 0;
};

struct Square final : Shape {
    int sides() const override { return 4; }
};

constinit std::atomic<std::uint64_t> g_counter{0};

}  // namespace

extern "C" int mx_check_fixture_std_uses(const char* text, std::size_t n, const wchar_t* wide, int index,
                                         Shape* shape) {
    std::string_view s(text, n);
    std::string_view c(text);
    std::wstring_view w(wide);
    std::array<int, 4> a{4, 3, 2, 1};
    std::sort(a.begin(), a.end());
    std::optional<int> o;
    if (index > 2) o = index;
    g_counter.fetch_add(1, std::memory_order_relaxed);
    int r = static_cast<int>(s.find("lox")) + static_cast<int>(s.find('x')) + s.compare(c) +
            w.compare(L"marlinox") + static_cast<int>(w.find(L'x')) + a.at(static_cast<std::size_t>(index)) +
            s.at(static_cast<std::size_t>(index)) + static_cast<int>(s.substr(1).size()) + o.value();
    Square square;
    Shape* local = index == 7 ? shape : &square;
    r += local->sides();
    if (index == 9) delete shape;
    return r;
}
