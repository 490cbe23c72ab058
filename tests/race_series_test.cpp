#include "race/results.h"
#include "race/series.h"

#include "files/files.h"
#include "files/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include "tests/test_files.h"

namespace {




std::string points(int first, int step) {
    std::string out;
    for (int i = 0; i < SERIES_POINTS; i++) out += std::to_string(first - step * i > 0 ? first - step * i : 0) + " ";
    return out + "\n";
}

const char *tracks[] = {"rabbithill", "tracks/stadium", "practice"};

// Three robots (numbers 20, 21, 22) and three events: two motos that form a
// round, then a single-moto round.
std::string three_event_series() {
    return "\"Spring Cup\"\n3 Amateur\n20 21 22\n3\n"
           "\"Moto 1\" rabbithill 0 2\n" + points(25, 3) + points(0, 0) +
           "\"Moto 2\" \"stadium\" 5 0\n" + points(25, 3) + points(50, 10) +
           "Final practice 0 3\n" + points(25, 3) + points(50, 10);
}

bool parse_text(const std::string &folder, const std::string &text, PointsSeries &s) {
    std::string path = folder + "/cup.series";
    if (!write_file(path, text)) return false;
    FileHandle *f = file_open(path.c_str(), "rb");
    if (!f) return false;
    bool ok = series_parse(f, tracks, 3, s);
    file_close(f);
    return ok;
}

} // namespace

TEST(Series, ParsesEventsAndRejectsBrokenFiles) {
    std::string dir = temp_folder("series");
    static PointsSeries s;
    ASSERT_TRUE(parse_text(dir, three_event_series(), s));
    EXPECT_STREQ(s.name, "Spring Cup");
    EXPECT_EQ(s.entrant_count, 3);
    EXPECT_EQ(s.skill, 1);
    EXPECT_EQ(s.event_count, 3);
    EXPECT_STREQ(s.events[1].name, "Moto 2");
    EXPECT_EQ(s.events[1].track, 1);
    EXPECT_EQ(s.events[1].minutes, 5);
    EXPECT_STREQ(s.events[2].name, "Final");
    EXPECT_EQ(s.events[2].track, 2);
    EXPECT_EQ(s.events[0].round_points[0], 0);

    std::string full = three_event_series();
    struct Case {
        const char *what;
        std::string text;
    } bad[] = {
        {"unknown track", std::string(full).replace(full.find("stadium"), 7, "moonbase")},
        {"fewer events than announced", full.substr(0, full.find("Final"))},
        {"junk in the points", std::string(full).replace(full.find("25"), 2, "xx")},
        {"too many entrants", "\"Big\"\n400 Expert\n"},
        {"no closing quote", "\"Spring Cup\n3 Amateur\n20 21 22\n"},
        {"empty file", ""},
    };
    for (const Case &c : bad) EXPECT_FALSE(parse_text(dir, c.text, s)) << c.what;
}

TEST(Series, ScoresRoundsAndWritesStandings) {
    std::string dir = temp_folder("series");
    static PointsSeries s;
    ASSERT_TRUE(parse_text(dir, three_event_series(), s));
    snprintf(s.standings, sizeof s.standings, "%s/cup.series_standings", dir.c_str());

    // Moto 1: 21, player, 20, 22. Moto 2: 20, 22, player, 21.
    SeriesFinisher moto1[] = {{false, "21", true}, {true, nullptr, true}, {false, "20", true}, {false, "22", true}};
    SeriesFinisher moto2[] = {{false, "20", true}, {false, "22", true}, {true, nullptr, true}, {false, "21", true}};
    EXPECT_FALSE(series_record_race(s, 1, moto2, 4)); // not the next event
    ASSERT_TRUE(series_record_race(s, 0, moto1, 4));
    ASSERT_TRUE(series_record_race(s, 1, moto2, 4));
    EXPECT_EQ(s.completed, 2);
    // Moto points 25, 22, 19, 16: 20 has 19+25=44, 21 has 25+16=41,
    // 22 has 16+22=38, the player 22+19=41 and beats 21 on the better
    // position in the closing moto.
    const SeriesEvent &round = s.events[1];
    EXPECT_EQ(round.round_ranks[0], 0);
    EXPECT_EQ(round.round_ranks[3], 1);
    EXPECT_EQ(round.round_ranks[1], 2);
    EXPECT_EQ(round.round_ranks[2], 3);
    EXPECT_EQ(s.totals[0], 50);
    EXPECT_EQ(s.totals[3], 40);
    char text[64];
    series_round_text(s, 1, 3, text, sizeof text);
    EXPECT_STREQ(text, "40 (2-3)");

    // The final is a round of its own: everybody starts level again, so the
    // winner of the final wins the round whatever came before.
    SeriesFinisher final_order[] = {{false, "22", true}, {false, "21", true}, {true, nullptr, false}, {false, "20", true}};
    ASSERT_TRUE(series_record_race(s, 2, final_order, 4));
    EXPECT_EQ(s.events[2].round_ranks[2], 0);
    EXPECT_EQ(s.events[2].results[3], 3); // the player did not count: last
    series_round_text(s, 2, 2, text, sizeof text);
    EXPECT_STREQ(text, "50 (1)");
    EXPECT_EQ(s.totals[2], 20 + 50);
    int grid[SERIES_GRID];
    EXPECT_FALSE(series_next_grid(s, grid)); // every event recorded
    EXPECT_EQ(read_file(s.standings), "3 1 4 2 \n1 4 2 3 \n3 2 1 4 \n");
}

TEST(Series, NextGridFollowsTheLineUpOrder) {
    std::string dir = temp_folder("series");
    static PointsSeries s;
    ASSERT_TRUE(parse_text(dir, three_event_series(), s));
    int grid[SERIES_GRID];
    ASSERT_TRUE(series_next_grid(s, grid));
    EXPECT_EQ(grid[0], 1020);
    EXPECT_EQ(grid[1], 1021);
    EXPECT_EQ(grid[2], 1022);
    EXPECT_EQ(grid[3], GRID_HUMAN);
    EXPECT_EQ(grid[4], GRID_EMPTY);

    // After the first event (22 won, then the player, 21, 20): the last one
    // starts from gate index 6, the next from 8, ..., the winner from 12.
    s.completed = 1;
    int results[] = {3, 2, 0, 1};
    memcpy(s.events[0].results, results, sizeof results);
    ASSERT_TRUE(series_next_grid(s, grid));
    EXPECT_EQ(grid[6], 1020);
    EXPECT_EQ(grid[8], 1021);
    EXPECT_EQ(grid[10], GRID_HUMAN);
    EXPECT_EQ(grid[12], 1022);
    EXPECT_EQ(grid[0], GRID_EMPTY);
}

TEST(Series, StandingsFileRoundTrip) {
    std::string dir = temp_folder("series");
    static PointsSeries s;
    ASSERT_TRUE(parse_text(dir, three_event_series(), s));
    // Two complete lines and a cut-off third: two events completed.
    ASSERT_TRUE(write_file(dir + "/st", "4 1 2 3 \n1 2 3 4 \n2 1\n"));
    FileHandle *f = file_open((dir + "/st").c_str(), "rb");
    ASSERT_TRUE(f);
    series_read_standings(f, s);
    file_close(f);
    EXPECT_EQ(s.completed, 2);
    EXPECT_EQ(s.events[0].results[0], 3);
    EXPECT_EQ(s.events[1].results[3], 3);
}

// A copy in the home folder that cannot be read does not hide the stock
// series: it is passed over with a message line and the stock one loads.
TEST(Series, DamagedHomeCopyFallsBackToTheStockOne) {
    std::string stock = temp_folder("series-stock");
    std::string home = test_home("series-home", stock);
    ASSERT_TRUE(write_file(stock + "/cup.series", three_event_series()));
    ASSERT_TRUE(write_file(home + "/quarrow/cup.series", "\"Spring Cup\"\n3 Amateur\n20 21"));
    message_reset();
    static PointsSeries s;
    ASSERT_TRUE(series_load("cup.series", tracks, 3, s));
    EXPECT_EQ(s.event_count, 3);
    EXPECT_NE(std::string(message_newest()).find("Series cup.series in the home folder can't be read"),
              std::string::npos)
        << message_newest();
    // A whole copy in the home folder still wins, silently.
    ASSERT_TRUE(write_file(home + "/quarrow/cup.series", "\"Home Cup\"\n0 Novice\n1\n\"Only\" practice 0 1\n" +
                                                             points(25, 3) + points(0, 0)));
    message_reset();
    ASSERT_TRUE(series_load("cup.series", tracks, 3, s));
    EXPECT_STREQ(s.name, "Home Cup");
    EXPECT_STREQ(message_newest(), "");
    file_reset();
}
