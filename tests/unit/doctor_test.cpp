// The doctor's own readings of outside text: ddcutil's version, its
// configuration file, a listing's monitor model ids; and its two renderings
// of text from outside, which must stay valid and harmless whatever it holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "common/arena.hpp"
#include "doctor/cache_write.hpp"
#include "doctor/ddcutil_config.hpp"
#include "doctor/ddcutil_probe.hpp"
#include "doctor/listing_blocks.hpp"
#include "doctor/output.hpp"
#include "doctor/text_builder.hpp"
#include "fixture_tree.hpp"

namespace {

// Shows both layers of the result: "none" if no version was found, the bare word if it does not
// parse as a number, and otherwise the word with the parsed number, as in "2.2.0-dev = 2.2.0".
std::string version_of(std::string_view output) {
    const auto version = parse_version_output(output);
    if (!version) return "none";
    std::string text(version->text);
    if (version->number) {
        text += " = " + std::to_string(version->number->major) + "." + std::to_string(version->number->minor) + "." +
                std::to_string(version->number->patch);
    }
    return text;
}

// The version is the word after "ddcutil" on the first line, whatever that word is, so an option
// error yields "option" without a number. A missing patch counts as 0, making 2.2 into 2.2.0, but
// a lone "2" is not enough for a number. Suffixes such as "-dev" stay in the text and are left out
// of the number.
TEST(DdcutilVersion, FromTheFirstLine) {
    const struct {
        const char* output;
        const char* expected;
    } cases[] = {
        {"ddcutil 1.4.1\nBuilt with support for USB connected displays.\n", "1.4.1 = 1.4.1"},
        {"ddcutil 2.2.0-dev\n", "2.2.0-dev = 2.2.0"},
        {"ddcutil 0.9.9\r\n", "0.9.9 = 0.9.9"},
        {"ddcutil 2.2\n", "2.2 = 2.2.0"},
        {"ddcutil 10.20.30 (built today)\n", "10.20.30 = 10.20.30"},
        {"ddcutil beta\n", "beta"},
        {"ddcutil 2\n", "2"},
        {"ddcutil 99999999999.1.1\n", "99999999999.1.1"},  // no number that fits: text only
        {"ddcutil option parsing failed: Unknown option --ignore-mmid\n", "option"},
        {"something else 1.4.1\n", "none"},
        {"", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(version_of(c.output), c.expected);
    }
}

TEST(DdcutilVersion, WhatEachVersionDoes) {
    // Builds a probe from text alone, so that the version rules can be checked without running
    // ddcutil.
    const auto probe_of = [](std::string_view output) {
        DdcutilProbe probe;
        probe.started = true;
        probe.version = parse_version_output(output);
        return probe;
    };
    EXPECT_FALSE(probe_of("ddcutil 0.9.9").lists_connectors());
    EXPECT_FALSE(probe_of("ddcutil 1.2.2").lists_connectors());
    EXPECT_TRUE(probe_of("ddcutil 1.3.0").lists_connectors());
    EXPECT_TRUE(probe_of("ddcutil 2.2.7").lists_connectors());
    EXPECT_TRUE(probe_of("ddcutil beta").lists_connectors());  // unknown: nothing said against it
    // The answer does not simply rise with the version: 1.4.1 verifies, 2.2.0 and 2.2.1 do not,
    // and 2.2.2 does again. A single "at least" comparison could not express that.
    EXPECT_TRUE(verifies_setvcp({1, 4, 1}));
    EXPECT_FALSE(verifies_setvcp({2, 2, 0}));
    EXPECT_FALSE(verifies_setvcp({2, 2, 1}));
    EXPECT_TRUE(verifies_setvcp({2, 2, 2}));
    EXPECT_TRUE(verifies_setvcp({2, 2, 7}));
}

// Options count in the global and ddcutil sections, whatever the case of the names, and not in
// libddcutil, whose multiplier of 9 must leave no trace. Lines starting with # or * are comments,
// so the final --verify does not undo --noverify. That leaves two option lines.
TEST(DdcutilConfig, OptionsOfItsSections) {
    Arena arena;
    DdcutilConfig config;
    const char* text =
        "# a comment: options: --noverify\n"
        "[libddcutil]\n"
        "options: --sleep-multiplier 9\n"
        "[Global]\n"
        "Options = --sleep-multiplier=.5\n"
        "[ddcutil]\n"
        "  options:   --ignore-mmid DEL-DELL_U2415-41144 --noverify --ignore-mmid\n"
        "* options: --verify\n";
    ASSERT_TRUE(parse_ddcutil_config(arena, text, config));
    // The multiplier is kept as written, without conversion to a number.
    EXPECT_EQ(config.sleep_multiplier, ".5");
    // Stops the test before the iterators below are dereferenced if either entry is absent.
    ASSERT_EQ(config.ignored_models.size(), 2u);
    EXPECT_EQ(*config.ignored_models.begin(), "DEL-DELL_U2415-41144");
    // The second --ignore-mmid ends its line without a value and is recorded as an empty model
    // instead of being dropped.
    EXPECT_EQ(*++config.ignored_models.begin(), "");
    EXPECT_TRUE(config.noverify);
    EXPECT_EQ(config.option_lines.size(), 2u);
}

// An id joins the manufacturer code, the model and the decimal product code with hyphens. Blanks
// and hyphens inside the model become underscores, so "SIM DP-2" with code 6 gives
// "SIM-SIM_DP_2-6". An empty model keeps its place, as in "SIM--2", but without a numeric product
// code there is no id.
TEST(ListingBlocks, MonitorModelIds) {
    Arena arena;
    const struct {
        const char* block;
        const char* expected;
    } cases[] = {
        {"Invalid display\n   Mfg id:               SIM - S3 Inc\n   Model:                SIM DP-2\n"
         "   Product code:         6  (0x0006)\n",
         "SIM-SIM_DP_2-6"},
        {"Display 1\n Mfg id: DEL - Dell Inc.\n Model: DELL U2415\n Product code: 41144 (0xa0b8)\n", "DEL-DELL_U2415-41144"},
        {"Invalid display\n Mfg id: SIM - S3 Inc\n Model:\n Product code: 2 (0x0002)\n", "SIM--2"},
        {"Display 1\n Mfg id: SIM\n Model: X\n", ""},  // no product code
        {"Display 1\n Mfg id: SIM\n Model: X\n Product code: none\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        const auto model = monitor_model_id(arena, c.block);
        // A missing id is a successful result holding empty text, so this assertion has to hold
        // for the last two rows as well.
        ASSERT_TRUE(model);
        EXPECT_EQ(*model, c.expected);
    }
    const char* listing = "ignored\nDisplay 1\n I2C bus: /dev/i2c-5\n DRM connector: card0-DP-1\nInvalid display\n"
                          " DRM_connector: card1-HDMI-A-2\n";
    // Text ahead of the first header belongs to no block, so the leading "ignored" line does not
    // add a third one. Invalid displays do get a block, and both spellings of the connector label
    // are read.
    const auto blocks = split_listing(arena, listing);
    ASSERT_TRUE(blocks);
    ASSERT_EQ((*blocks)->size(), 2u);
    EXPECT_EQ((*blocks)->begin()->connector, "DP-1");
    EXPECT_EQ((*blocks)->begin()->bus, 5u);
    EXPECT_EQ((++(*blocks)->begin())->header, "Invalid display");
    EXPECT_EQ((++(*blocks)->begin())->connector, "HDMI-A-2");
    EXPECT_TRUE(lists_any_connector(listing));
    EXPECT_FALSE(lists_any_connector("Display 1\n I2C bus: /dev/i2c-5\n"));
}

// What the renderings make of text, through a pipe.
std::string rendered(void (*render)(Output&, std::string_view), std::string_view text) {
    // The text is written in full before anything is read, so it has to fit into the pipe's own
    // buffer; a much larger input would block the write for good.
    int ends[2];
    if (::pipe(ends) != 0) return "pipe failed";
    {
        Output out(ends[1]);
        render(out, text);
        // Sends on what is still held in the buffer; without it short texts would not be in the
        // pipe yet when reading starts.
        if (!out.flush()) return "write failed";
    }
    ::close(ends[1]);
    std::string bytes;
    char buffer[256];
    // Reading ends when read returns 0, which needs the write end closed first: while it stays
    // open, an empty pipe makes read wait.
    for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(count));
    ::close(ends[0]);
    return bytes;
}

TEST(Output, JsonStringsStayValid) {
    const auto json = [](std::string_view text) {
        // The inner lambda captures nothing, which is what lets it convert to the plain function
        // pointer that rendered takes; the text travels as an argument instead.
        return rendered([](Output& out, std::string_view t) { out.add_json_string(t); }, text);
    };
    EXPECT_EQ(json("plain ✓"), "\"plain ✓\"");
    EXPECT_EQ(json("\"\\\n\t"), "\"\\\"\\\\\\n\\t\"");
    // The length is given because the text holds a zero byte, at which a view made from the bare
    // literal would end.
    EXPECT_EQ(json(std::string_view("\x1b[2J\0\x7f", 6)), "\"\\u001b[2J\\u0000\\u007f\"");
    EXPECT_EQ(json("\xff\xfe"), "\"\\ufffd\\ufffd\"");
    // The literal is split after \x9b because a hex escape takes in all hex digits that follow,
    // including the 2.
    EXPECT_EQ(json("\xc2\x9b" "2J \xc2\xa0"), "\"\\u009b2J \xc2\xa0\"");  // C1 CSI escaped, no-break space kept
    EXPECT_EQ(json("\xc0\x80"), "\"\\ufffd\\ufffd\"");          // overlong
    EXPECT_EQ(json("\xed\xa0\x80"), "\"\\ufffd\\ufffd\\ufffd\"");  // a surrogate
    EXPECT_EQ(json("\xe2\x9c"), "\"\\ufffd\\ufffd\"");           // cut short
    // The 10,000 characters plus the two quotes.
    EXPECT_EQ(json(std::string(10000, 'x')).size(), 10002u);    // past the buffer
}

// Control characters are written out byte by byte as \x and two hex digits, so the two-byte C1
// character becomes \xc2\x9b. Line feeds and carriage returns are escaped as well, which keeps
// outside text on the line it was put on. Printable UTF-8 passes unchanged.
TEST(Output, TextForPeopleReachesNoTerminalControl) {
    const auto people = [](std::string_view text) {
        return rendered([](Output& out, std::string_view t) { out.add_printable(t); }, text);
    };
    EXPECT_EQ(people("DP-1 ✓ é"), "DP-1 ✓ é");
    EXPECT_EQ(people("\x1b]0;owned\x07"), "\\x1b]0;owned\\x07");
    EXPECT_EQ(people("a\nb\rc"), "a\\x0ab\\x0dc");
    EXPECT_EQ(people("\xc2\x9b" "2J"), "\\xc2\\x9b2J");  // C1 CSI
    EXPECT_EQ(people("\xff"), "\\xff");
}

TEST(TextBuilder, ClipsAtACharacter) {
    EXPECT_EQ(clip_at_character("abc", 5), "abc");
    // The limit counts bytes: the third byte is the first of the mark's three, so the whole mark
    // is dropped and two bytes remain.
    EXPECT_EQ(clip_at_character("ab✓", 3), "ab");  // ✓ is three bytes
    EXPECT_EQ(clip_at_character("ab✓", 5), "ab✓");
    Arena arena;
    TextBuilder text(arena);
    // The clip keeps three bytes and adds an ellipsis to show the cut. Seconds come from
    // nanoseconds, rounded to two places: 455,000,000 is 0.455 s and prints as 0.46. The mode is
    // an octal literal and prints in octal again.
    const auto built = text.add_clipped("abcdef", 3).add(' ').add_seconds(455'000'000).add(' ').add_mode(01777).finish();
    ASSERT_TRUE(built);
    EXPECT_EQ(*built, "abc… 0.46 s 1777");
}

// A free name and an existing regular file both forecast success. A directory at the name and an
// absent parent directory are refused, each with its own failure kind.
TEST(CacheWriteForecast, WhatStandsAtTheName) {
    FixtureTree tree;
    const std::string cache = tree.path("cache.txt");
    EXPECT_FALSE(forecast_cache_write(cache.c_str(), 100).refusal);
    tree.write("cache.txt", "old");
    EXPECT_FALSE(forecast_cache_write(cache.c_str(), 100).refusal);
    // The name has to be free again before a directory can take it.
    std::filesystem::remove(cache);
    tree.mkdir("cache.txt");
    const CacheWriteForecast directory = forecast_cache_write(cache.c_str(), 100);
    // The refusal is optional, so it has to be known to be present before it is dereferenced.
    ASSERT_TRUE(directory.refusal);
    EXPECT_EQ(*directory.refusal, FailureKind::IsDir);
    EXPECT_EQ(directory.reason, CacheWriteForecast::Reason::directory_at_name);
    const std::string nowhere = tree.path("absent/cache.txt");
    const CacheWriteForecast missing = forecast_cache_write(nowhere.c_str(), 100);
    ASSERT_TRUE(missing.refusal);
    EXPECT_EQ(*missing.refusal, FailureKind::FileNotFound);
}

}  // namespace
