// The stock-data generator: writes the game's data folder, byte-identical on
// every run. Usage: quarrow-datagen OUTPUT-FOLDER
#include "tools/datagen/datagen.h"

#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: quarrow-datagen OUTPUT-FOLDER\n");
        return 2;
    }
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    if (!datagen_write_all(argv[1])) return 1;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    printf("quarrow-datagen: stock data made in %.2f s\n",
           (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) * 1e-9);
    return 0;
}
