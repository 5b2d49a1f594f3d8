/*
 * Supplies the UI graph's page callbacks from private anonymous mappings, which start zeroed:
 * reserve, bar access, unmap.
 */
#include "standin/host/ui_pages.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

namespace mx::standin {
namespace {

void* reserve(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not null.
    if (p == MAP_FAILED) {
        std::fprintf(stderr, "no memory for a stand-in UI graph of %zu bytes\n", bytes);
        std::abort();
    }
    return p;
}
// `at` must be page-aligned; touching those pages afterwards faults.
void no_access(void* at, std::size_t bytes) { mprotect(at, bytes, PROT_NONE); }
void release(void* at, std::size_t bytes) { munmap(at, bytes); }

}  // namespace

UiPages host_ui_pages() { return {&reserve, &no_access, &release}; }

}  // namespace mx::standin
