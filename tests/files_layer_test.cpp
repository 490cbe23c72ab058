// The file layer's name space: which file a data name opens, ".gz" variants,
// archives good and broken, backups, seeking, renaming and the data marker.
#include "files/files.h"
#include "files/files_internal.h"
#include "files/log.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// Creates any missing parent folders, then writes the bytes in binary mode, replacing any file
// already at that path; the unnamed stream closes at the end of the statement, so the file is
// complete on return.
void spill(const std::string &path, const std::string &bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// gzip bytes of text; with full = true the header carries an extra field, a
// name, a comment and a header check.
std::string gzip_of(const std::string &text, bool full = false) {
    z_stream z{};
    // Window bits of 31 are zlib's 15 plus 16, which asks deflate for a gzip wrapper; the header
    // fields set below only take effect with that wrapper.
    EXPECT_EQ(Z_OK, deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY));
    gz_header h{};
    unsigned char extra[3] = {1, 2, 3};
    char name[] = "x.txt", comment[] = "made by a test";
    // zlib needs the header set after deflateInit2 and before the first deflate, and reads h and
    // these arrays while compressing; all stay alive until deflateEnd.
    if (full) {
        h.extra = extra;
        h.extra_len = 3;
        h.name = (Bytef *)name;
        h.comment = (Bytef *)comment;
        h.hcrc = 1;
        deflateSetHeader(&z, &h);
    }
    // All output must come from the single Z_FINISH call checked below, so the buffer has 256
    // spare bytes for the header, the optional fields and any growth of data that does not
    // compress.
    std::string out(text.size() + 256, '\0');
    z.next_in = (Bytef *)text.data();
    z.avail_in = (uInt)text.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Builds the archive layout: one "size name" line per member, a line holding only "-", then the
// member bytes back to back in the same order; {{"x","AB"},{"y","CD"}} gives "2 x\n2 y\n-\nABCD".
std::string saf_of(const std::vector<std::pair<std::string, std::string>> &members) {
    std::string head, data;
    for (auto &m : members) {
        head += std::to_string(m.second.size()) + " " + m.first + "\n";
        data += m.second;
    }
    return head + "-\n" + data;
}

// Everything left to read from a handle.
std::string drain(FileHandle *f) {
    // Any read result of zero or less ends the loop, so a read error ends the text just as end of
    // file does.
    std::string s;
    char buf[7]; // small, so reads cross buffer ends
    int n;
    while ((n = file_read(f, buf, sizeof buf)) > 0) s.append(buf, (size_t)n);
    return s;
}

std::string read_name(const char *name) {
    FileHandle *f = file_open(name, "rb");
    if (!f) return "<none>";
    std::string s = drain(f);
    file_close(f);
    return s;
}

// A home folder and a data folder in a fresh temporary folder.
class FileLayer : public ::testing::Test {
  protected:
    // root is unique per process and test name, so separate runs and tests never share files; home
    // and data end in "/" because the folder list returns them that way.
    std::string root, home, data;
    void SetUp() override {
        root = fs::temp_directory_path() / ("quarrow-files-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        home = root + "/xdg/quarrow/";
        data = root + "/data/";
        fs::create_directories(home);
        fs::create_directories(data);
        // The home folder is this value with the layer's own subfolder added; file_reset must
        // follow so the cached folder list is rebuilt from the new values.
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("KZ_HOME", (root + "/data").c_str(), 1);
        file_reset();
    }
    void TearDown() override {
        file_reset();
        fs::remove_all(root);
    }
};

TEST_F(FileLayer, FolderListComesFromTheEnvironment) {
    EXPECT_EQ(home, file_home_folder());
    // Index 0 is the home folder and 1 the data folder; any other index, negative included, gives
    // null.
    EXPECT_EQ(home, file_folder(0));
    EXPECT_EQ(data, file_folder(1));
    EXPECT_EQ(nullptr, file_folder(2));
    EXPECT_EQ(nullptr, file_folder(-1));
    // Runs of "/" collapse, and the list is rebuilt only after a reset.
    setenv("KZ_HOME", (root + "//data//").c_str(), 1);
    // Without a reset the old list is still returned; after it, the doubled slashes in the new
    // value collapse to the same path.
    EXPECT_EQ(data, file_folder(1));
    file_reset();
    EXPECT_EQ(data, file_folder(1));
}

// Where each file goes: "home:" or "data:" followed by a path; a path of
// "a.saf/x" puts member x into archive a.saf (members in the order given).
struct Placed {
    const char *where, *content;
    bool gz;
};

struct PriorityCase {
    const char *what;
    std::vector<Placed> files;
    const char *open, *expect;
};

TEST_F(FileLayer, WhichFileADataNameOpens) {
    // The rank these cases pin down: a folder file beats any archive member, home beats data,
    // a.saf beats b.saf though b.saf is written first, and a plain member beats its ".gz" variant
    // only inside one archive, since archive rank comes first.
    const PriorityCase cases[] = {
        {"folder file over archive member", {{"data:a.saf/x.txt", "member", false}, {"data:x.txt", "plain", false}}, "@x.txt", "plain"},
        {"folder file over an archive in the home folder", {{"home:a.saf/x.txt", "member", false}, {"data:x.txt", "plain", false}}, "@x.txt", "plain"},
        {"earlier folder first", {{"home:x.txt", "home", false}, {"data:x.txt", "data", false}}, "@x.txt", "home"},
        {"first archive first", {{"data:b.saf/x.txt", "B", false}, {"data:a.saf/x.txt", "A", false}}, "@x.txt", "A"},
        {"plain name before .gz in one archive", {{"data:a.saf/x.txt.gz", "zipped", true}, {"data:a.saf/x.txt", "plain", false}}, "@x.txt", "plain"},
        {"lower rank beats the variant order", {{"data:a.saf/x.txt.gz", "zipped", true}, {"data:b.saf/x.txt", "plain", false}}, "@x.txt", "zipped"},
        {".gz in a folder", {{"data:tracks/t/x.png.gz", "zipped", true}}, "@tracks/t/x.png", "zipped"},
        {".gz in an archive", {{"data:a.saf/tracks/t/x.png.gz", "zipped", true}}, "@tracks/t/x.png", "zipped"},
        {".gz in the home folder over plain data", {{"home:x.txt.gz", "zipped", true}, {"data:x.txt", "plain", false}}, "@x.txt", "zipped"},
        {"names ignore case", {{"data:Demos/A.kzdemo", "demo", false}}, "@demos/a.KZDEMO", "demo"},
        {"member names ignore case", {{"data:a.saf/Demos/A.kzdemo", "demo", false}}, "@demos/a.kzdemo", "demo"},
        {"runs of / in member names collapse", {{"data:a.saf/tracks//t///x", "m", false}}, "@tracks/t/x", "m"},
        {"runs of / in looked-up names collapse", {{"data:a.saf/tracks/t/x", "m", false}}, "@tracks//t/x", "m"},
        {"members end at their size", {{"data:a.saf/x", "AB", false}, {"data:a.saf/y", "CD", false}}, "@x", "AB"},
        {"a missing name opens nothing", {{"data:x.txt", "plain", false}}, "@y.txt", "<none>"},
        {"a name may not leave the folders", {{"data:x.txt", "plain", false}}, "@../data/x.txt", "<none>"},
        {"an enciphered variant is never opened", {{"data:x.txt.scram", "secret", false}}, "@x.txt", "<none>"},
        {"a folder is not a file", {{"data:x.txt/inner", "deep", false}}, "@x.txt", "<none>"},
    };
    for (const PriorityCase &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home);
        fs::remove_all(data);
        fs::create_directories(home);
        fs::create_directories(data);
        // Archives are kept in the order first seen, keyed by full path, so each is written once
        // with its members in the given order.
        std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> archives;
        for (const Placed &p : c.files) {
            std::string where = p.where;
            // Both prefixes are five characters, so substr(5) strips either; anything not starting
            // with "home:" goes to the data folder.
            std::string folder = where.compare(0, 5, "home:") == 0 ? home : data;
            std::string path = where.substr(5);
            std::string bytes = p.gz ? gzip_of(p.content) : p.content;
            // For "a.saf/tracks/t/x.png.gz" the match is at 1, so the archive is the first 5
            // characters, "a.saf", and the member name starts at 6, after the slash.
            size_t saf = path.find(".saf/");
            if (saf == std::string::npos) {
                spill(folder + path, bytes);
                continue;
            }
            std::string archive = folder + path.substr(0, saf + 4);
            auto it = archives.begin();
            while (it != archives.end() && it->first != archive) ++it;
            if (it == archives.end()) it = archives.insert(archives.end(), {archive, {}});
            it->second.push_back({path.substr(saf + 5), bytes});
        }
        // Archives are written only once every member is known, and the reset then rebuilds the
        // index from this case's files alone.
        for (auto &a : archives) spill(a.first, saf_of(a.second));
        file_reset();
        EXPECT_EQ(c.expect, read_name(c.open));
    }
}

TEST_F(FileLayer, FileListHasEachNameOnceInIndexOrder) {
    spill(home + "demos/a.kzdemo", "1");
    spill(data + "Demos/A.kzdemo", "2");
    spill(data + "b.txt", "3");
    spill(data + "z.saf", saf_of({{"B.TXT", "4"}, {"c.txt", "5"}}));
    std::vector<std::string> names;
    for (const char *const *p = file_list(); *p; p++) names.push_back(*p);
    // b.txt and B.TXT, and the two demo files differing in case, each appear once, and names come
    // out sorted.
    ASSERT_EQ(4u, names.size());
    EXPECT_EQ("b.txt", names[0]);
    EXPECT_EQ("c.txt", names[1]);
    // Either spelling of the demo name may be the one kept, so only a case-blind match is
    // required.
    EXPECT_EQ(0, strcasecmp(names[2].c_str(), "demos/a.kzdemo"));
    EXPECT_EQ("z.saf", names[3]);
    // The index keeps every entry: two demo files, b.txt, z.saf itself and its two members make 6.
    EXPECT_EQ(6, file_index_count());

    // Every entry described as "name -> container", and cut to the buffer.
    bool member_seen = false;
    for (int k = 0; k < file_index_count(); k++) {
        char line[FILE_PATH_MAX + 64];
        file_describe(k, line, sizeof line);
        if (std::string(line) == "c.txt -> " + data + "z.saf") member_seen = true;
    }
    EXPECT_TRUE(member_seen);
    char small[6] = "xxxxx";
    // A 6-byte buffer holds 5 characters and the terminator, so entry 0's "name -> container" line
    // is cut to exactly "b.txt".
    file_describe(0, small, sizeof small);
    EXPECT_STREQ("b.txt", small);
    // An index past the end writes an empty string instead of leaving the old contents.
    file_describe(99, small, sizeof small);
    EXPECT_STREQ("", small);
}

TEST_F(FileLayer, FolderLinksThatLoopAreListedOnce) {
    spill(data + "tracks/t/x.txt", "x");
    // Both links lead back to folders above them, so following them would loop; their contents are
    // listed only once.
    fs::create_directory_symlink(data, data + "tracks/t/up");
    fs::create_directory_symlink(data + "tracks", data + "tracks/t/up2");
    fs::create_directory_symlink(home, data + "home"); // not above: listed
    spill(home + "h.txt", "h");
    // The home link is not above the data folder, so its file is listed again under "home/",
    // giving 3 entries.
    EXPECT_EQ(3, file_index_count()); // home h.txt, data tracks/t/x.txt and home/h.txt
    EXPECT_EQ("x", read_name("@TRACKS/t/x.txt"));
}

TEST_F(FileLayer, BrokenArchiveContributesNothing) {
    // Each case is a header the parser rejects as a whole, so even x.txt, whose own line is valid,
    // must not open.
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"no - line", "2 x.txt\n2 y.txt\nABCD"},
        {"last line without newline", "2 x.txt\n2 y.txt"},
        {"size that does not parse", "2 x.txt\nlots y.txt\n-\nABCD"},
        {"negative size", "2 x.txt\n-2 y.txt\n-\nABCD"},
        {"size past the end", "2 x.txt\n2000 y.txt\n-\nABCD"},
        {"size beyond an int", "2 x.txt\n99999999999 y.txt\n-\nAB"},
        {"line without a name", "2 x.txt\n2\n-\nABCD"},
        {"line of 1024 bytes", "2 x.txt\n2 " + std::string(1021, 'n') + "\n-\nABCD"},
        {"zero byte in a line", std::string("2 x.txt\n2 y\0z\n-\nABCD", 20)},
        {"empty file", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        spill(data + "broken.saf", c.bytes);
        file_reset();
        EXPECT_EQ("<none>", read_name("@x.txt"));
        EXPECT_EQ(1, file_index_count()); // the archive itself
    }
    // The longest line that fits is still read.
    std::string name(1020, 'n');
    // "2 " plus 1020 name bytes plus the newline is 1023 bytes and is accepted, while 1021 name
    // bytes above make 1024 and are rejected.
    spill(data + "broken.saf", "2 x.txt\n2 " + name + "\n-\nABCD");
    file_reset();
    EXPECT_EQ("AB", read_name("@x.txt"));
    EXPECT_EQ("CD", read_name(("@" + name).c_str()));
}

TEST_F(FileLayer, GzipHeadersAndDamagedStreams) {
    std::string text;
    for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i) + "\n";
    spill(data + "full.txt.gz", gzip_of(text, true));
    EXPECT_EQ(text, read_name("@full.txt"));

    // A truncated stream gives what it can and then ends.
    std::string gz = gzip_of(text);
    // With half the compressed stream the reader stops after what it could inflate, and that must
    // be a prefix of the text.
    spill(data + "cut.txt.gz", gz.substr(0, gz.size() / 2));
    std::string got = read_name("@cut.txt");
    EXPECT_LT(got.size(), text.size());
    EXPECT_EQ(text.substr(0, got.size()), got);

    // Garbage after a good header ends reading without a crash.
    std::string bad = gz.substr(0, 10) + std::string(200, '\xff');
    spill(data + "bad.txt.gz", bad);
    EXPECT_EQ("", read_name("@bad.txt"));

    // Headers that are not gzip, or end early, fail the open.
    const std::string headers[] = {"", std::string("\x1f\x8b", 2), std::string("\x1f\x8b\x07\0", 4),
                                   std::string("\x1f\x8b\x08\x20\0\0\0\0\0\0", 10),
                                   std::string("\x1f\x8b\x08\x04\0\0\0\0\0\0\xff\xff", 12),
                                   std::string("\x1f\x8b\x08\x08\0\0\0\0\0\0name", 14), "plain text"};
    for (const std::string &h : headers) {
        spill(data + "h.txt.gz", h);
        EXPECT_EQ("<none>", read_name("@h.txt")) << h.size();
    }
}

TEST_F(FileLayer, GzipMemberEndsAtItsArchiveSize) {
    std::string text(5000, 'q');
    std::string gz = gzip_of(text);
    // The member's size cuts its stream short: reading stops there even
    // though the archive goes on with more bytes.
    std::string head = std::to_string(gz.size() / 2) + " x.gz\n" + std::to_string(gz.size()) + " y\n-\n";
    spill(data + "a.saf", head + gz.substr(0, gz.size() / 2) + gz);
    std::string got = read_name("@x");
    EXPECT_LT(got.size(), text.size());
    EXPECT_EQ(std::string(got.size(), 'q'), got);
}

TEST_F(FileLayer, SeekOnlyInPlainDataBelowTheLimit) {
    spill(data + "a.saf", saf_of({{"m", "0123"}, {"n", "4567"}, {"z.gz", gzip_of("zz")}}));
    spill(data + "plain.txt", "abcdef");
    FileHandle *m = file_open("@m", "rb");
    ASSERT_NE(nullptr, m);
    EXPECT_EQ('0', file_peekc(m));
    EXPECT_TRUE(file_seek(m, 3));
    EXPECT_EQ(3, file_position(m));
    EXPECT_EQ('3', file_getc(m));
    // The handle ends at the member's 4 bytes though the archive goes on.
    EXPECT_EQ(-1, file_getc(m)); // "4" belongs to the next member
    // A seek to the member's size, or below zero, is refused; only 0 to 3 are allowed here.
    EXPECT_FALSE(file_seek(m, 4));
    EXPECT_FALSE(file_seek(m, -1));
    EXPECT_TRUE(file_seek(m, 0));
    EXPECT_EQ("0123", drain(m));
    file_close(m);

    FileHandle *z = file_open("@z", "rb");
    ASSERT_NE(nullptr, z);
    // A ".gz" member refuses any seek, even to 0, and reading still works afterwards.
    EXPECT_FALSE(file_seek(z, 0));
    EXPECT_EQ("zz", drain(z));
    file_close(z);

    FileHandle *p = file_open("@plain.txt", "rb");
    ASSERT_NE(nullptr, p);
    EXPECT_EQ('a', file_peekc(p));
    EXPECT_TRUE(file_seek(p, 4)); // clears the peeked character
    EXPECT_EQ("ef", drain(p));
    EXPECT_EQ(6, file_position(p));
    file_close(p);
}

TEST_F(FileLayer, NumberedBackups) {
    spill(home + "config", "old");
    spill(home + "config.~1~", "older");
    // The "~" before the mode asks for a backup of the existing file before it is replaced.
    FileHandle *f = file_open("@config", "~wb");
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(0, file_puts(f, "new"));
    file_close(f);
    EXPECT_EQ("new", read_file(home + "config"));
    EXPECT_EQ("older", read_file(home + "config.~1~"));
    // The backup takes the first free number, 2, so the existing .~1~ is not overwritten.
    EXPECT_EQ("old", read_file(home + "config.~2~"));

    // No backup when there is nothing to keep; a plain "wb" keeps none.
    f = file_open("@fresh", "~wb");
    ASSERT_NE(nullptr, f);
    file_close(f);
    EXPECT_FALSE(fs::exists(home + "fresh.~1~"));
    f = file_open("@config", "wb");
    file_close(f);
    EXPECT_FALSE(fs::exists(home + "config.~3~"));

    // A backup that cannot be written leaves the file as it was: the first
    // free backup name leads into a folder that does not exist.
    spill(home + "locked", "keep");
    fs::create_symlink(home + "no/such/folder", home + "locked.~1~");
    // A full path works as well as an "@" name; the open fails as a whole and the target keeps its
    // bytes.
    EXPECT_EQ(nullptr, file_open((home + "locked").c_str(), "~wb"));
    EXPECT_EQ("keep", read_file(home + "locked"));
}

TEST_F(FileLayer, WritingCreatesFoldersInTheHomeFolder) {
    // An "@" name opened for writing lands in the home folder, and the missing subfolders are
    // created.
    FileHandle *f = file_open("@demos/2026/a.kzdemo", "wb");
    ASSERT_NE(nullptr, f);
    // file_putc returns the character, file_write the count, file_printf the characters written
    // and file_flush 0.
    EXPECT_EQ('x', file_putc(f, 'x'));
    EXPECT_EQ(3, file_write(f, "yz\n", 3));
    EXPECT_EQ(3, file_printf(f, "%d\n", 42));
    EXPECT_EQ(0, file_flush(f));
    EXPECT_EQ(-1, file_getc(f)); // not open for reading
    file_close(f);
    EXPECT_EQ("xyz\n42\n", read_file(home + "demos/2026/a.kzdemo"));
    // Found by "@" although it came after the index was built.
    EXPECT_EQ("xyz\n42\n", read_name("@demos/2026/a.kzdemo"));

    FileHandle *r = file_open("@demos/2026/a.kzdemo", "rb");
    // A read-only handle refuses writes: -1 from file_putc and 0 bytes from file_write.
    EXPECT_EQ(-1, file_putc(r, 'x'));
    EXPECT_EQ(0, file_write(r, "x", 1));
    file_close(r);
    // An update mode writes and reads.
    FileHandle *u = file_open("@demos/2026/a.kzdemo", "r+b");
    ASSERT_NE(nullptr, u);
    EXPECT_EQ('x', file_getc(u));
    file_close(u);
}

TEST_F(FileLayer, RenameReplacesTheTarget) {
    spill(home + "results.tmp", "new");
    spill(home + "results.txt", "old");
    // "@" names resolve into the home folder, and the existing target is replaced.
    EXPECT_TRUE(file_rename("@results.tmp", "@results.txt"));
    EXPECT_EQ("new", read_file(home + "results.txt"));
    EXPECT_FALSE(fs::exists(home + "results.tmp"));
    // A failed rename keeps the target.
    EXPECT_FALSE(file_rename("@missing", "@results.txt"));
    EXPECT_EQ("new", read_file(home + "results.txt"));
    EXPECT_TRUE(file_rename((home + "results.txt").c_str(), "@r2"));
    EXPECT_EQ("new", read_file(home + "r2"));
}

TEST_F(FileLayer, OverlongAndOddNamesFailCleanly) {
    // One character over the name limit after the "@" and a path past the long-path limit; these,
    // "@", "", "@.." and a name climbing out of the folders fail for reading and writing.
    std::string longname = "@" + std::string(FILE_PATH_MAX, 'a');
    std::string longpath = root + "/" + std::string(FILE_LONG_PATH, 'b');
    const char *names[] = {longname.c_str(), longpath.c_str(), "@", "", "@..", "@a/../../x"};
    for (const char *n : names) {
        EXPECT_EQ(nullptr, file_open(n, "rb")) << strlen(n);
        EXPECT_EQ(nullptr, file_open(n, "wb")) << strlen(n);
    }
    EXPECT_EQ(nullptr, file_open(nullptr, "rb"));
    EXPECT_EQ(nullptr, file_open("@x", nullptr));
    EXPECT_EQ(nullptr, file_open("@x", "~"));
    EXPECT_FALSE(file_rename(longname.c_str(), "@x"));
}

TEST_F(FileLayer, DataFolderIsFoundByItsMarker) {
    // With the log variables cleared the log falls back to the home folder; the empty data folder
    // has no marker, so the search fails.
    unsetenv("WUFL_LOGFILE");
    unsetenv("WUFL_LOGFILE_FLAGS");
    log_reset();
    EXPECT_FALSE(file_locate_data());
    EXPECT_TRUE(fs::exists(home + "lastlog.txt")); // the log went home
    setenv("KZ_HOME", QUARROW_BUILD_DIR "/data", 1);
    file_reset();
    EXPECT_TRUE(file_locate_data());
    // Any other contents under that name are not the data.
    spill(data + "zzzz.saf", read_file(QUARROW_BUILD_DIR "/data/zzzz.saf") + " ");
    setenv("KZ_HOME", data.c_str(), 1);
    file_reset();
    EXPECT_FALSE(file_locate_data());
    log_reset();
}

} // namespace
