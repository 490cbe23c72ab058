// The stock-data generator: writes the game's data folder, byte-identical on
// every run. Usage: quarrow-datagen OUTPUT-FOLDER
#include "tools/datagen/datagen.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: quarrow-datagen OUTPUT-FOLDER\n");
        return 2;
    }
    return datagen_write_all(argv[1]) ? 0 : 1;
}
