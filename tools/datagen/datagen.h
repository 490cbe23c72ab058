// Pieces of the stock-data generator. Each writer puts its files under the
// output folder and returns false after printing why it could not.
#pragma once
#include <string>
#include <vector>

struct SafMember {
    std::string name;
    std::string bytes;
};

// Writes a ".saf" archive: a header of "size name" lines, "-", then the data.
bool datagen_write_saf(const std::string &path, const std::vector<SafMember> &members);
bool datagen_write_file(const std::string &path, const std::string &bytes);
bool datagen_make_folders(const std::string &path);

// The stock tracks under tracks/ and their ground textures under textures/.
bool datagen_write_tracks(const std::string &out);

// The seven stock bike shape files.
bool datagen_write_shapes(const std::string &out);

// The stock points series under series/.
bool datagen_write_series(const std::string &out);

// The stock riding lines into the stock track folders.
bool datagen_write_lines(const std::string &out);

// The stock engine sound tables and recordings under sounds/, and the class
// default ".braap" files.
bool datagen_write_sounds(const std::string &out);

// The models and textures of bikes, riders and track objects.
bool datagen_write_art(const std::string &out);

// The bitmap fonts "font.png", "numbers.png" and "numbers-condensed.png".
bool datagen_write_fonts(const std::string &out);

// A line of text rasterised from a DejaVu face ("DejaVuSans-Bold.ttf") as
// coverage 0..255, rows top first, one line tall.
struct TextCoverage {
    int width, height;
    std::vector<unsigned char> values;
};
bool datagen_text_coverage(const char *face_file, int pixel_size, const char *text, TextCoverage &out);

// The pictures of the title screen and the riding HUD: "title.png",
// "tach.png", "shifter.png", "pitboard.png", and the desktop icon
// "quarrow.png".
bool datagen_write_hud(const std::string &out);

bool datagen_write_all(const std::string &out);
