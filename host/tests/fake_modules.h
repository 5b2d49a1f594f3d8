#pragma once
// Synthetic PE images and a fake loader module list, in memory, for the
// binding lookups. Only the fields the lookups read are filled.

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "host/win/win_fns.h"

namespace mx::testing {

class FakePe {
public:
    static constexpr std::size_t SIZE = 0x10000;

    FakePe()
        : bytes_(static_cast<unsigned char*>(
              mmap(nullptr, SIZE, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {
        put32(0x3C, 0x80);  // e_lfanew
        std::memcpy(&bytes_[0x80], "PE\0\0", 4);
        cursor_ = 0x1000;
    }
    ~FakePe() { munmap(bytes_, SIZE); }
    FakePe(const FakePe&) = delete;
    FakePe& operator=(const FakePe&) = delete;

    std::uintptr_t base() const { return reinterpret_cast<std::uintptr_t>(bytes_); }

    // An export whose code is a jump to `fn` (an ms_abi function of the test).
    template <class Fn>
    void add_export_fn(std::string name, Fn fn) {
        std::uint32_t stub = alloc(14);
        bytes_[stub] = 0xFF;
        bytes_[stub + 1] = 0x25;
        put32(stub + 2, 0);
        put64(stub + 6, reinterpret_cast<std::uint64_t>(fn));
        add_export(std::move(name), stub);
    }

    // An export by name: a code address (rva) or a forwarder text.
    void add_export(std::string name, std::uint32_t rva) { exports_.push_back({std::move(name), rva, {}}); }
    void add_forward(std::string name, std::string target) { exports_.push_back({std::move(name), 0, std::move(target)}); }

    // An imported module's functions; each entry is a name, or "#n" for an
    // import by ordinal; bound addresses go into the address table.
    void add_import_module(std::vector<std::pair<std::string, std::uint64_t>> functions) {
        imports_.push_back(std::move(functions));
    }

    // Lays out the tables; call once after the adds.
    void finish() {
        if (!exports_.empty()) lay_out_exports();
        if (!imports_.empty()) lay_out_imports();
    }

    std::uint32_t import_directory_rva() const { return import_dir_; }
    void put32(std::size_t at, std::uint32_t v) { std::memcpy(&bytes_[at], &v, 4); }
    void put64(std::size_t at, std::uint64_t v) { std::memcpy(&bytes_[at], &v, 8); }

private:
    struct Export {
        std::string name;
        std::uint32_t rva;
        std::string forward;
    };

    std::uint32_t alloc(std::size_t n) {
        std::uint32_t at = cursor_;
        cursor_ += static_cast<std::uint32_t>((n + 15) & ~std::size_t{15});
        return at;
    }
    std::uint32_t put_text(const std::string& s) {
        std::uint32_t at = alloc(s.size() + 1);
        std::memcpy(&bytes_[at], s.c_str(), s.size() + 1);
        return at;
    }
    void set_directory(unsigned index, std::uint32_t offset, std::uint32_t size) {
        put32(0x80 + 24 + 112 + 8 * index, offset);
        put32(0x80 + 24 + 112 + 8 * index + 4, size);
    }

    void lay_out_exports() {
        std::size_t n = exports_.size();
        std::uint32_t dir = alloc(0x28);
        std::uint32_t functions = alloc(4 * n);
        std::uint32_t names = alloc(4 * n);
        std::uint32_t ordinals = alloc(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            put32(names + 4 * i, put_text(exports_[i].name));
            std::uint16_t ord = static_cast<std::uint16_t>(n - 1 - i);  // ordinals out of name order
            std::memcpy(&bytes_[ordinals + 2 * i], &ord, 2);
            if (exports_[i].forward.empty()) put32(functions + 4 * ord, exports_[i].rva);
            else put32(functions + 4 * ord, put_text(exports_[i].forward));
        }
        put32(dir + 0x14, static_cast<std::uint32_t>(n));
        put32(dir + 0x18, static_cast<std::uint32_t>(n));
        put32(dir + 0x1C, functions);
        put32(dir + 0x20, names);
        put32(dir + 0x24, ordinals);
        set_directory(pe::EXPORT_DIRECTORY, dir, cursor_ - dir);  // forwarder texts lie inside
    }

    void lay_out_imports() {
        std::uint32_t dir = alloc(20 * (imports_.size() + 1));
        for (std::size_t m = 0; m < imports_.size(); ++m) {
            auto& fns = imports_[m];
            std::uint32_t lookup = alloc(8 * (fns.size() + 1));
            std::uint32_t address = alloc(8 * (fns.size() + 1));
            for (std::size_t i = 0; i < fns.size(); ++i) {
                std::uint64_t entry;
                if (fns[i].first[0] == '#') {
                    entry = (std::uint64_t{1} << 63) | std::stoul(fns[i].first.substr(1));
                } else {
                    std::uint32_t hint_name = alloc(2 + fns[i].first.size() + 1);
                    std::memcpy(&bytes_[hint_name + 2], fns[i].first.c_str(), fns[i].first.size() + 1);
                    entry = hint_name;
                }
                put64(lookup + 8 * i, entry);
                put64(address + 8 * i, fns[i].second);
            }
            std::uint32_t desc = dir + 20 * static_cast<std::uint32_t>(m);
            put32(desc + 0, lookup);
            put32(desc + 12, put_text("module" + std::to_string(m) + ".dll"));
            put32(desc + 16, address);
        }
        import_dir_ = dir;
        set_directory(pe::IMPORT_DIRECTORY, dir, 20 * static_cast<std::uint32_t>(imports_.size() + 1));
    }

    unsigned char* bytes_;
    std::uint32_t cursor_;
    std::vector<Export> exports_;
    std::vector<std::vector<std::pair<std::string, std::uint64_t>>> imports_;
    std::uint32_t import_dir_ = 0;
};

// A process environment block with a loader module list, installed for the
// lifetime of the object.
class FakeLoader {
public:
    FakeLoader() : peb_(0x40, 0), ldr_(0x40, 0) {
        std::uintptr_t ldr = reinterpret_cast<std::uintptr_t>(ldr_.data());
        std::memcpy(&peb_[0x18], &ldr, 8);
        head_ = ldr + 0x10;
        std::memcpy(&ldr_[0x10], &head_, 8);  // empty list: head points to itself
        set_process_peb_for_test(reinterpret_cast<std::uintptr_t>(peb_.data()));
    }
    ~FakeLoader() { set_process_peb_for_test(0); }

    void add_module(const std::u16string& base_name, std::uintptr_t base) {
        auto& entry = entries_.emplace_back(0x70, 0);
        auto& name = names_.emplace_back(base_name);
        std::uintptr_t self = reinterpret_cast<std::uintptr_t>(entry.data());
        std::memcpy(&entry[0], &head_, 8);  // last entry links back to the head
        std::memcpy(&entry[0x30], &base, 8);
        std::uint16_t len = static_cast<std::uint16_t>(2 * name.size());
        std::memcpy(&entry[0x58], &len, 2);
        std::uintptr_t buffer = reinterpret_cast<std::uintptr_t>(name.data());
        std::memcpy(&entry[0x60], &buffer, 8);
        std::uintptr_t* tail_link = last_link();
        *tail_link = self;
    }

    // Cuts the list's end link, so a walk runs into a null link.
    void end_with_null_link() { std::memset(entries_.back().data(), 0, 8); }

private:
    std::uintptr_t* last_link() {
        if (entries_.size() <= 1) return reinterpret_cast<std::uintptr_t*>(&ldr_[0x10]);
        return reinterpret_cast<std::uintptr_t*>(entries_[entries_.size() - 2].data());
    }

    std::vector<unsigned char> peb_;
    std::vector<unsigned char> ldr_;
    std::uintptr_t head_;
    std::deque<std::vector<unsigned char>> entries_;
    std::deque<std::u16string> names_;
};

}  // namespace mx::testing
