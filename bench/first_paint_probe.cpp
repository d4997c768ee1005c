// Loaded into a program with LD_PRELOAD: notes when the program first puts a window's pixels
// on the X server (its first paint reaching the display) and writes that moment, CLOCK_MONOTONIC
// in nanoseconds, to the file named by FIRST_PAINT_FILE. Qt's X11 platform hands each paint to
// the server with the MIT-SHM extension's PutImage. With FIRST_PAINT_EXIT set the program ends
// right after that paint, so a profiler sees exactly its start-up.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <unistd.h>

namespace
{

struct VoidCookie {
    unsigned int sequence;
};

void noteFirstPaint()
{
    static bool noted = false;
    if (noted)
        return;
    noted = true;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (const char* path = std::getenv("FIRST_PAINT_FILE")) {
        if (FILE* file = std::fopen(path, "w")) {
            std::fprintf(file, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
            std::fclose(file);
        }
    }
}

} // namespace

extern "C" VoidCookie xcb_shm_put_image(void* c, uint32_t drawable, uint32_t gc,
                                        uint16_t total_width, uint16_t total_height, uint16_t src_x,
                                        uint16_t src_y, uint16_t src_width, uint16_t src_height,
                                        int16_t dst_x, int16_t dst_y, uint8_t depth, uint8_t format,
                                        uint8_t send_event, uint32_t shmseg, uint32_t offset)
{
    using PutImage =
        VoidCookie (*)(void*, uint32_t, uint32_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                       uint16_t, int16_t, int16_t, uint8_t, uint8_t, uint8_t, uint32_t, uint32_t);
    // The library that has it was loaded with Qt's platform plugin, out of the global scope.
    static const auto next = reinterpret_cast<PutImage>(
        dlsym(dlopen("libxcb-shm.so.0", RTLD_LAZY | RTLD_NOLOAD), "xcb_shm_put_image"));
    noteFirstPaint();
    const VoidCookie cookie =
        next(c, drawable, gc, total_width, total_height, src_x, src_y, src_width, src_height, dst_x,
             dst_y, depth, format, send_event, shmseg, offset);
    if (std::getenv("FIRST_PAINT_EXIT"))
        _exit(0);
    return cookie;
}
