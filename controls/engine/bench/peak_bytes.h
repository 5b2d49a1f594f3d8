#pragma once
// The base allocator's live bytes while an instance lives, and their peak
// since the last restart; the plain heap hooks come back when it goes.
// Sizes are what the C library handed out (its usable size), so a block
// freed here that was taken before the instance only lowers the count.

#include <malloc.h>

#include <cstdint>
#include <cstdlib>

#include "base/alloc.h"

namespace mx::controls::bench {

class PeakBytes {
public:
    PeakBytes() {
        live_ = 0;
        restart();
        set_alloc_hooks({&counted_alloc, &counted_realloc, &counted_free});
    }
    ~PeakBytes() { set_alloc_hooks({&plain_alloc, &plain_realloc, &plain_free}); }
    PeakBytes(const PeakBytes&) = delete;
    PeakBytes& operator=(const PeakBytes&) = delete;

    void restart() {
        base_ = live_;
        peak_ = live_;
    }
    // The most bytes live at once since the restart, above what was live then.
    std::int64_t peak() const { return peak_ - base_; }

private:
    static inline std::int64_t live_ = 0, peak_ = 0, base_ = 0;

    static std::int64_t usable(void* p) { return p != nullptr ? static_cast<std::int64_t>(malloc_usable_size(p)) : 0; }
    static void note(std::int64_t change) {
        live_ += change;
        if (live_ > peak_) peak_ = live_;
    }
    static void* plain_alloc(std::size_t n) { return std::malloc(n == 0 ? 1 : n); }
    static void* plain_realloc(void* p, std::size_t, std::size_t n) { return std::realloc(p, n == 0 ? 1 : n); }
    static void plain_free(void* p) { std::free(p); }
    static void* counted_alloc(std::size_t n) {
        void* p = plain_alloc(n);
        note(usable(p));
        return p;
    }
    static void* counted_realloc(void* p, std::size_t, std::size_t n) {
        const std::int64_t before = usable(p);
        void* q = std::realloc(p, n == 0 ? 1 : n);
        if (q == nullptr) return nullptr;
        note(usable(q) - before);
        return q;
    }
    static void counted_free(void* p) {
        note(-usable(p));
        std::free(p);
    }
};

}  // namespace mx::controls::bench
