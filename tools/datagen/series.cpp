// The stock points series: a championship over the stock tracks that a rider
// can follow out of the box.
#include "tools/datagen/datagen.h"

#include <cstdio>
#include <string>

namespace {

// Points for finishing positions 1..40 of a moto and of a round.
const int CHAMPIONSHIP_POINTS[40] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7,
                                     6,  5,  4,  3,  2,  1,  0,  0,  0,  0,  0,  0, 0, 0,
                                     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};

std::string points_line(bool closes_round) {
    std::string out;
    for (int i = 0; i < 40; i++) {
        out += std::to_string(closes_round ? CHAMPIONSHIP_POINTS[i] : 0);
        out += i == 39 ? "\n" : " ";
    }
    return out;
}

struct StockEvent {
    const char *name, *track;
    int minutes, laps;
    bool closes_round;
};

} // namespace

bool datagen_write_series(const std::string &out) {
    // Two-moto rounds: the first moto's round points start with 0, so the
    // round is ranked on the sum of both motos.
    static const StockEvent events[] = {
        {"Round 1, Moto 1", "rabbithill", 0, 3, false},
        {"Round 1, Moto 2", "rabbithill", 0, 3, true},
        {"Round 2, Moto 1", "stadium", 0, 6, false},
        {"Round 2, Moto 2", "stadium", 0, 6, true},
        {"Round 3, Final", "rabbithill", 8, 1, true},
    };
    std::string text = "\"Quarrow Championship\"\n19 Amateur\n";
    for (int i = 0; i < 19; i++) text += std::to_string(20 + i) + (i == 18 ? "\n" : " ");
    text += std::to_string(sizeof events / sizeof events[0]) + "\n";
    for (const StockEvent &e : events) {
        text += std::string("\"") + e.name + "\" " + e.track + " " + std::to_string(e.minutes) + " " +
                std::to_string(e.laps) + "\n";
        text += points_line(true);
        text += points_line(e.closes_round);
    }
    return datagen_write_file(out + "/series/championship.series", text);
}
