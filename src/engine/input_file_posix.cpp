#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input_file.h"

InputFile OpenInputFile(const char* path, int64_t* length) {
    if (!path) return nullptr;
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    *length = st.st_size;
    return InputFile(file);
}
