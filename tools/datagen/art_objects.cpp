#include "tools/datagen/art.h"
void art_objects(ArtFiles &) {}
