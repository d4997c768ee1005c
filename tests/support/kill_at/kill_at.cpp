// Loaded into zr-reader (LD_PRELOAD) by the collect and port holders' tests: ends the program with
// SIGKILL at the Nth call of one file operation on a file inside one folder, as a crash at that
// moment would. ZR_KILL_AT="write 3" (or pwrite, fsync, rename, ftruncate, flock) names the
// operation and N; ZR_KILL_IN names the folder. A write is cut in half first: the crash lands in
// the middle of it. The test sees the signal in the exit status.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{

struct Target {
    std::string operation;
    int call = 0;
    std::string folder; // ends with '/'
};

const Target& target()
{
    static const Target parsed = [] {
        Target t;
        const char* at = std::getenv("ZR_KILL_AT");
        const char* in = std::getenv("ZR_KILL_IN");
        char operation[16] = {};
        if (at && in && std::sscanf(at, "%15s %d", operation, &t.call) == 2) {
            t.operation = operation;
            t.folder = std::string(in) + '/';
        }
        return t;
    }();
    return parsed;
}

bool inFolder(const std::string& path)
{
    return !target().folder.empty() &&
           path.compare(0, target().folder.size(), target().folder) == 0;
}

bool inFolder(int descriptor)
{
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    return length > 0 && inFolder(std::string(path, std::size_t(length)));
}

// True when this call is the one to die at.
bool due(const char* operation)
{
    static std::atomic<int> calls{0};
    return target().operation == operation && ++calls == target().call;
}

template <typename Function> Function real(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

[[noreturn]] void die()
{
    ::raise(SIGKILL);
    std::abort();
}

} // namespace

extern "C" ssize_t write(int descriptor, const void* bytes, size_t count)
{
    static const auto system = real<ssize_t (*)(int, const void*, size_t)>("write");
    if (inFolder(descriptor) && due("write")) {
        system(descriptor, bytes, count / 2);
        die();
    }
    return system(descriptor, bytes, count);
}

extern "C" int fsync(int descriptor)
{
    static const auto system = real<int (*)(int)>("fsync");
    if (inFolder(descriptor) && due("fsync"))
        die();
    return system(descriptor);
}

extern "C" int rename(const char* from, const char* to)
{
    static const auto system = real<int (*)(const char*, const char*)>("rename");
    if (inFolder(std::string(to)) && due("rename"))
        die();
    return system(from, to);
}

extern "C" int ftruncate(int descriptor, off_t size)
{
    static const auto system = real<int (*)(int, off_t)>("ftruncate");
    if (inFolder(descriptor) && due("ftruncate"))
        die();
    return system(descriptor, size);
}

extern "C" int ftruncate64(int descriptor, off64_t size)
{
    static const auto system = real<int (*)(int, off64_t)>("ftruncate64");
    if (inFolder(descriptor) && due("ftruncate"))
        die();
    return system(descriptor, size);
}

extern "C" int flock(int descriptor, int operation)
{
    static const auto system = real<int (*)(int, int)>("flock");
    if (inFolder(descriptor) && due("flock"))
        die();
    return system(descriptor, operation);
}

// SQLite writes its pages and journal at offsets ("pwrite 3"), and flushes them with
// fdatasync, which counts as an fsync here.
extern "C" ssize_t pwrite64(int descriptor, const void* bytes, size_t count, off64_t offset)
{
    static const auto system = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    if (inFolder(descriptor) && due("pwrite")) {
        system(descriptor, bytes, count / 2, offset);
        die();
    }
    return system(descriptor, bytes, count, offset);
}

extern "C" ssize_t pwrite(int descriptor, const void* bytes, size_t count, off_t offset)
{
    return pwrite64(descriptor, bytes, count, offset);
}

extern "C" int fdatasync(int descriptor)
{
    static const auto system = real<int (*)(int)>("fdatasync");
    if (inFolder(descriptor) && due("fsync"))
        die();
    return system(descriptor);
}
