// mmap-based file views.
#include "platform/sys/mapped_sys.h"

#include "platform/sys/file_error.h"

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace quil::platform {

bool map_view(int fd, uint64_t offset, size_t length, bool writable, MappedView& view)
{
    // Overwrites whatever the view held without unmapping it, so a view in use must go through
    // unmap_view first.
    view = MappedView {};
    if (fd < 0 || length == 0) {
        set_file_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    // mmap takes only page-aligned offsets. With 4096-byte pages, offset 5000 and length 100 give
    // start 4096, span 904 + 100 = 1004 and data at base + 904.
    uint64_t start = offset / page * page;
    size_t span = size_t(offset - start) + length;
    int prot = PROT_READ | (writable ? PROT_WRITE : 0);
    void* p = ::mmap(nullptr, span, prot, MAP_SHARED, fd, off_t(start));
    if (p == MAP_FAILED) {
        set_file_error_from_errno(errno);
        return false;
    }
    view.base = p;
    view.mapped = span;
    view.data = static_cast<uint8_t*>(p) + (offset - start);
    return true;
}

void unmap_view(MappedView& view)
{
    // Unmapping needs base, since data may lie inside the first page. The reset makes a second
    // call do nothing.
    if (view.base)
        ::munmap(view.base, view.mapped);
    view = MappedView {};
}

bool flush_view(const MappedView& view)
{
    if (!view.base)
        return true;
    if (::msync(view.base, view.mapped, MS_SYNC) != 0) {
        set_file_error_from_errno(errno);
        return false;
    }
    return true;
}

} // namespace quil::platform
