// neverends FIFO: runs until the test that started it opens and closes FIFO.
#include <fcntl.h>
#include <unistd.h>
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int fd = open(argv[1], O_RDONLY);
    char c;
    while (fd >= 0 && read(fd, &c, 1) > 0) {
    }
    return 0;
}
