// The robot roster: eighty riders with their numbers, personalities, bikes
// and looks. A race takes robots from a fresh shuffle of this table.
#include "race/race.h"

#include <cstdlib>

namespace {

// Entries 0-19 ride two-stroke 125s and 20-39 four-stroke 250s, 40-59 the
// same 250s with the other personality, 60-79 four-stroke 450s in their own
// team graphics. Absent textures use the bike's own.
const RosterEntry ROSTER[ROSTER_SIZE] = {
    {"20", "corvin", "125sx", nullptr, nullptr, nullptr, nullptr},
    {"21", "corvin", "cr125", nullptr, nullptr, nullptr, nullptr},
    {"22", "corvin", "kx125", nullptr, nullptr, nullptr, nullptr},
    {"23", "corvin", "rm125", nullptr, nullptr, nullptr, nullptr},
    {"24", "corvin", "yz125", nullptr, nullptr, nullptr, nullptr},
    {"25", "corvin", "125sx", nullptr, nullptr, nullptr, nullptr},
    {"26", "corvin", "cr125", nullptr, nullptr, nullptr, nullptr},
    {"27", "corvin", "kx125", nullptr, nullptr, nullptr, nullptr},
    {"28", "corvin", "rm125", nullptr, nullptr, nullptr, nullptr},
    {"29", "corvin", "yz125", nullptr, nullptr, nullptr, nullptr},
    {"30", "corvin", "125sx", nullptr, nullptr, nullptr, nullptr},
    {"31", "corvin", "cr125", nullptr, nullptr, nullptr, nullptr},
    {"32", "corvin", "kx125", nullptr, nullptr, nullptr, nullptr},
    {"33", "corvin", "rm125", nullptr, nullptr, nullptr, nullptr},
    {"34", "corvin", "yz125", nullptr, nullptr, nullptr, nullptr},
    {"35", "corvin", "125sx", nullptr, nullptr, nullptr, nullptr},
    {"36", "corvin", "cr125", nullptr, nullptr, nullptr, nullptr},
    {"37", "corvin", "kx125", nullptr, nullptr, nullptr, nullptr},
    {"38", "corvin", "rm125", nullptr, nullptr, nullptr, nullptr},
    {"39", "corvin", "yz125", nullptr, nullptr, nullptr, nullptr},
    {"40", "dalby", "250sxf(2013)", nullptr, nullptr, nullptr, nullptr},
    {"41", "dalby", "crf250(2013)", nullptr, nullptr, nullptr, nullptr},
    {"42", "dalby", "kx250f(2013)", nullptr, nullptr, nullptr, nullptr},
    {"43", "dalby", "rmz250(2013)", nullptr, nullptr, nullptr, nullptr},
    {"44", "dalby", "yz250f(2013)", nullptr, nullptr, nullptr, nullptr},
    {"45", "dalby", "250sxf(2013)", nullptr, nullptr, nullptr, nullptr},
    {"46", "dalby", "crf250(2013)", nullptr, nullptr, nullptr, nullptr},
    {"47", "dalby", "kx250f(2013)", nullptr, nullptr, nullptr, nullptr},
    {"48", "dalby", "rmz250(2013)", nullptr, nullptr, nullptr, nullptr},
    {"49", "dalby", "yz250f(2013)", nullptr, nullptr, nullptr, nullptr},
    {"50", "dalby", "250sxf(2013)", nullptr, nullptr, nullptr, nullptr},
    {"51", "dalby", "crf250(2013)", nullptr, nullptr, nullptr, nullptr},
    {"52", "dalby", "kx250f(2013)", nullptr, nullptr, nullptr, nullptr},
    {"53", "dalby", "rmz250(2013)", nullptr, nullptr, nullptr, nullptr},
    {"54", "dalby", "yz250f(2013)", nullptr, nullptr, nullptr, nullptr},
    {"55", "dalby", "250sxf(2013)", nullptr, nullptr, nullptr, nullptr},
    {"56", "dalby", "crf250(2013)", nullptr, nullptr, nullptr, nullptr},
    {"57", "dalby", "kx250f(2013)", nullptr, nullptr, nullptr, nullptr},
    {"58", "dalby", "rmz250(2013)", nullptr, nullptr, nullptr, nullptr},
    {"59", "dalby", "yz250f(2013)", nullptr, nullptr, nullptr, nullptr},
    {"60", "corvin", "250sxf(2013)", nullptr, nullptr, nullptr, nullptr},
    {"61", "corvin", "crf250(2013)", nullptr, nullptr, nullptr, nullptr},
    {"62", "corvin", "kx250f(2013)", nullptr, nullptr, nullptr, nullptr},
    {"63", "corvin", "rmz250(2013)", nullptr, nullptr, nullptr, nullptr},
    {"64", "corvin", "yz250f(2013)", nullptr, nullptr, nullptr, nullptr},
    {"65", "corvin", "250sxf(2013)", nullptr, nullptr, nullptr, nullptr},
    {"66", "corvin", "crf250(2013)", nullptr, nullptr, nullptr, nullptr},
    {"67", "corvin", "kx250f(2013)", nullptr, nullptr, nullptr, nullptr},
    {"68", "corvin", "rmz250(2013)", nullptr, nullptr, nullptr, nullptr},
    {"69", "corvin", "yz250f(2013)", nullptr, nullptr, nullptr, nullptr},
    {"70", "corvin", "250sxf(2013)", nullptr, nullptr, nullptr, nullptr},
    {"71", "corvin", "crf250(2013)", nullptr, nullptr, nullptr, nullptr},
    {"72", "corvin", "kx250f(2013)", nullptr, nullptr, nullptr, nullptr},
    {"73", "corvin", "rmz250(2013)", nullptr, nullptr, nullptr, nullptr},
    {"74", "corvin", "yz250f(2013)", nullptr, nullptr, nullptr, nullptr},
    {"75", "corvin", "250sxf(2013)", nullptr, nullptr, nullptr, nullptr},
    {"76", "corvin", "crf250(2013)", nullptr, nullptr, nullptr, nullptr},
    {"77", "corvin", "kx250f(2013)", nullptr, nullptr, nullptr, nullptr},
    {"78", "corvin", "rmz250(2013)", nullptr, nullptr, nullptr, nullptr},
    {"79", "corvin", "yz250f(2013)", nullptr, nullptr, nullptr, nullptr},
    {"80", "fenn", "450sxf(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_450sxf.png", nullptr},
    {"81", "fenn", "crf450(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_crf450.png", nullptr},
    {"82", "fenn", "kx450f(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_kx450f.png", nullptr},
    {"83", "fenn", "rmz450(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_rmz450.png", nullptr},
    {"84", "fenn", "yz450f(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_yz450f.png", nullptr},
    {"85", "fenn", "450sxf(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_450sxf.png", nullptr},
    {"86", "fenn", "crf450(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_crf450.png", nullptr},
    {"87", "fenn", "kx450f(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_kx450f.png", nullptr},
    {"88", "fenn", "rmz450(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_rmz450.png", nullptr},
    {"89", "fenn", "yz450f(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_yz450f.png", nullptr},
    {"90", "fenn", "450sxf(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_450sxf.png", nullptr},
    {"91", "fenn", "crf450(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_crf450.png", nullptr},
    {"92", "fenn", "kx450f(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_kx450f.png", nullptr},
    {"93", "fenn", "rmz450(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_rmz450.png", nullptr},
    {"94", "fenn", "yz450f(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_yz450f.png", nullptr},
    {"95", "fenn", "450sxf(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_450sxf.png", nullptr},
    {"96", "fenn", "crf450(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_crf450.png", nullptr},
    {"97", "fenn", "kx450f(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_kx450f.png", nullptr},
    {"98", "fenn", "rmz450(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_rmz450.png", nullptr},
    {"99", "fenn", "yz450f(2013)", "@bikes/fenn_rider.png", "@bikes/fenn_helmet.png", "@bikes/fenn_yz450f.png", nullptr},
};

} // namespace

// Any index outside 0..ROSTER_SIZE-1 falls back to entry 0 (number "20") instead of reading past
// the table, so callers get a valid entry even for a bad index. Only entries 0-19 have a bike id
// containing "125" and only entries 20-59 one containing "250", so under the GRID_ROBOT_125 and
// GRID_ROBOT_250 rules in race.h those are the only candidates; entries 60-79, on 450s, match
// neither. Those twenty are also the only entries naming textures, and even they leave the wheel
// texture null.
const RosterEntry &roster_entry(int index) {
    if (index < 0 || index >= ROSTER_SIZE) index = 0;
    return ROSTER[index];
}

// Compares numeric values through atoi, so the text "47" matches 47. Each number from 20 to 99
// appears once, so the first match is the only one: 47 gives index 27, while 5, 100 or any number
// outside 20..99 gives -1.
int roster_find_number(int number) {
    // A linear scan over the 80 entries on every call; nothing is cached.
    for (int i = 0; i < ROSTER_SIZE; i++)
        if (atoi(ROSTER[i].number) == number) return i;
    return -1;
}
