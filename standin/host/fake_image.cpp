/*
 * Reserves a block of zero-filled memory, owns it until destruction, and fills it with a test's
 * bytes and a minimal set of PE headers. Each object holds one mapping as a base and a size, and a
 * base of 0 means it holds none, which is how a moved-from image stays harmless. Writes by RVA go
 * through a bounds check that aborts the process, so a wrong offset stops the test at once.
 */
#include "standin/host/fake_image.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace mx::standin {
namespace {

// Copies in the host's byte order, which has to be little-endian for the PE fields to read back
// correctly.
void put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, sizeof v); }
void put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }
void put64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

std::optional<FakeImage> FakeImage::map(std::uintptr_t address, std::size_t size) {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (address != 0) flags |= MAP_FIXED_NOREPLACE;
    void* p = mmap(reinterpret_cast<void*>(address), size, PROT_READ | PROT_WRITE | PROT_EXEC, flags, -1, 0);
    if (p == MAP_FAILED) return std::nullopt;
    if (address != 0 && reinterpret_cast<std::uintptr_t>(p) != address) {
        // A kernel without MAP_FIXED_NOREPLACE takes the address as a hint only.
        munmap(p, size);
        return std::nullopt;
    }
    return FakeImage(reinterpret_cast<std::uintptr_t>(p), size);
}

FakeImage::FakeImage(FakeImage&& other) noexcept
    : base_(std::exchange(other.base_, 0)), size_(std::exchange(other.size_, 0)) {}

FakeImage& FakeImage::operator=(FakeImage&& other) noexcept {
    // Without this test a self-move would unmap the image and leave it empty.
    if (this != &other) {
        release();
        base_ = std::exchange(other.base_, 0);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

FakeImage::~FakeImage() { release(); }

void FakeImage::release() {
    if (base_ != 0) munmap(reinterpret_cast<void*>(base_), size_);
    base_ = 0;
    size_ = 0;
}

void FakeImage::check_range(std::uint32_t rva, std::size_t size) const {
    // Testing rva first keeps size_ - rva from wrapping, and no sum is formed that could overflow.
    // With size_ 0x3000, 4 bytes at 0x2FFE abort because only 2 remain, while 0 bytes at 0x3000
    // pass.
    if (rva > size_ || size > size_ - rva) {
        std::fprintf(stderr, "RVA %#x (+%zu bytes) lies outside the fake image of %#zx bytes\n", rva, size, size_);
        std::abort();
    }
}

void FakeImage::place_bytes(std::uint32_t rva, std::span<const std::uint8_t> bytes) {
    check_range(rva, bytes.size());
    std::memcpy(at(rva), bytes.data(), bytes.size());
}

void FakeImage::place_pe_headers(const PeHeaderSpec& spec) {
    const std::uint32_t sections = static_cast<std::uint32_t>(spec.section_names.size());
    check_range(0, PE_SECTION_TABLE_OFFSET + 40 * sections);
    if (PE_SECTION_TABLE_OFFSET + 40 * sections > PE_HEADERS_SIZE) {
        std::fprintf(stderr, "%u section headers do not fit the fake image's headers\n", sections);
        std::abort();
    }
    std::uint8_t* h = at(0);
    // Fields not set below read as zero, and anything placed earlier in the header area is lost.
    std::memset(h, 0, PE_HEADERS_SIZE);
    h[0] = 'M';
    h[1] = 'Z';
    put32(h + 0x3C, PE_NT_HEADER_OFFSET);

    std::uint8_t* nt = h + PE_NT_HEADER_OFFSET;
    std::memcpy(nt, "PE\0\0", 4);
    std::uint8_t* coff = nt + 4;
    put16(coff + 0, 0x8664);  // x86-64
    put16(coff + 2, static_cast<std::uint16_t>(sections));
    put32(coff + 4, spec.time_date_stamp);
    put16(coff + 16, 0xF0);    // size of the optional header
    put16(coff + 18, 0x0022);  // executable, large-address aware

    std::uint8_t* opt = coff + 20;
    put16(opt + 0, 0x20B);  // PE32+
    // The preferred base goes in wherever the image is really mapped, so it can differ from
    // base().
    put64(opt + 24, GAME_PREFERRED_BASE);
    put32(opt + 32, 0x1000);  // section alignment
    put32(opt + 36, 0x200);   // file alignment
    put32(opt + 56, spec.size_of_image);
    put32(opt + 60, PE_HEADERS_SIZE);
    put16(opt + 68, 2);  // GUI subsystem
    // 16 directories of 8 bytes after the 112 fixed bytes make up the 0xF0 declared above; the
    // import directory is entry 1.
    put32(opt + 108, 16);
    put32(opt + 112 + 8 * 1, spec.import_dir_rva);
    put32(opt + 112 + 8 * 1 + 4, spec.import_dir_size);

    // Sections tile the image after the headers in equal page-aligned parts.
    const std::uint32_t body = spec.size_of_image > PE_HEADERS_SIZE ? spec.size_of_image - PE_HEADERS_SIZE : 0;
    // Rounding down can leave a tail in no section: an image of 0x10000 with 6 sections has a body
    // of 0xE000, so each part is 0x2000 and the last ends at 0xE000.
    const std::uint32_t part = sections ? (body / sections) & ~0xFFFu : 0;
    for (std::uint32_t i = 0; i < sections; ++i) {
        std::uint8_t* s = h + PE_SECTION_TABLE_OFFSET + 40 * i;
        const std::string& name = spec.section_names[i];
        // Longer names are cut to 8 bytes; shorter ones keep the zeros from the memset as padding.
        std::memcpy(s, name.data(), name.size() < 8 ? name.size() : 8);
        put32(s + 8, part);                               // virtual size
        put32(s + 12, PE_HEADERS_SIZE + part * i);        // virtual address
        put32(s + 36, 0xE0000020);                        // code, read, write, execute
    }
}

}  // namespace mx::standin
