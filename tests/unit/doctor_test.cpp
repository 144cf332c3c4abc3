// The doctor's own readings of outside text: ddcutil's version, its
// configuration file, a listing's monitor model ids; and its two renderings
// of text from outside, which must stay valid and harmless whatever it holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "brightness/display_lookup.hpp"
#include "common/arena.hpp"
#include "doctor/cache_forecast.hpp"
#include "doctor/ddcutil_facts.hpp"
#include "doctor/listing.hpp"
#include "doctor/names.hpp"
#include "doctor/output.hpp"
#include "doctor/sysfs.hpp"
#include "fixture_tree.hpp"

namespace {

// Gives "none" without a version, the text alone when it holds no readable number, and otherwise
// both, as in "2.2 = 2.2.0". Keeping the two apart lets a row show that the text survives even
// where the number does not.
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

// The first word must be "ddcutil"; the word after it becomes the text, whatever it is, so an
// error message yields "option". A number needs at least major and minor: "2" has none, while
// "2.2" gets patch 0. A suffix such as "-dev" stays in the text and is left out of the number.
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
    EXPECT_TRUE(verifies_setvcp({1, 4, 1}));
    EXPECT_FALSE(verifies_setvcp({2, 2, 0}));
    EXPECT_FALSE(verifies_setvcp({2, 2, 1}));
    EXPECT_TRUE(verifies_setvcp({2, 2, 2}));
    EXPECT_TRUE(verifies_setvcp({2, 2, 7}));
}

// Only the options of [Global] and [ddcutil] count here, so the multiplier 9 under [libddcutil]
// must not replace .5. Section and key names match in any case, and both "=" and ":" separate key
// from value. Lines that start with "#" or "*" are skipped.
TEST(DdcutilConfig, OptionsOfItsSections) {
    // Declared first so that it is destroyed last, after the memory and the config filled through
    // it.
    Arena arena;
    Memory memory(arena);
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
    parse_ddcutil_config(memory, text, config);
    EXPECT_EQ(config.sleep_multiplier, ".5");
    ASSERT_EQ(config.ignored_models.size(), 2u);
    EXPECT_EQ(*config.ignored_models.begin(), "DEL-DELL_U2415-41144");
    // The last --ignore-mmid has no value after it. It is kept as an empty entry rather than
    // dropped, so the list has two models, in the order of the options.
    EXPECT_EQ(*++config.ignored_models.begin(), "");
    EXPECT_TRUE(config.noverify);
    // Counts the two lines that were taken, which also shows that the [libddcutil] line and both
    // comment lines were left out.
    EXPECT_EQ(config.option_lines.size(), 2u);
}

// Where the listing names a connector, and why it does or does not count,
// from the lines as brightness's own cursor reads them.
TEST(DetectListing, WhyAConnectorCountsOrNot) {
    // Each row asks for DP-1 and states the verdict, the header of the block where the connector
    // stands, and that block's bus. With no header above the connector, or no such connector at
    // all, the header is empty. In the "Display x" row the header shown and the number used
    // differ: the text is "Display x", the number is still 3.
    const struct {
        const char* listing;
        const char* verdict;
        const char* header;
        const char* bus;
    } cases[] = {
        {"Display 1\n I2C bus: /dev/i2c-5\n DRM connector: card0-DP-1\n", "counts", "Display 1", "5"},
        {"Invalid display\n I2C bus: /dev/i2c-6\n DRM connector: card0-DP-1\n", "unusable", "Invalid display", "6"},
        {"Display 2\nDDC_disabled\n DRM connector: card0-DP-1\n I2C bus: /dev/i2c-7\nDisplay 3\n", "unusable", "DDC_disabled", "7"},
        {" DRM connector: card0-DP-1\nDisplay 1\n", "no-header", "", "none"},
        {"Display 1\nDisplay x DRM connector: card0-DP-1\n", "unreadable", "Display x DRM connector: card0-DP-1", "none"},
        // Attributed to the last valid number, as brightness does.
        {"Display 3\nDisplay x\n DRM connector: card0-DP-1\n", "counts", "Display x", "none"},
        {"Display 1\n DRM connector: card0-DP-2\n", "not-listed", "", "none"},
        // The line that counts wins over an earlier one that does not.
        {"Invalid display\n DRM connector: card0-DP-1\nDisplay 4\n I2C bus: /dev/i2c-9\n DRM connector: card0-DP-1\n", "counts",
         "Display 4", "9"},
    };
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // here when a verdict is added.
    const auto verdict_of = [](ListingStep::Verdict verdict) -> std::string {
        switch (verdict) {
            case ListingStep::Verdict::counts: return "counts";
            case ListingStep::Verdict::unusable_block: return "unusable";
            case ListingStep::Verdict::no_header: return "no-header";
            case ListingStep::Verdict::unreadable_header: return "unreadable";
            case ListingStep::Verdict::not_listed: return "not-listed";
        }
        // Matches no expected verdict, so a value outside the enumerators fails its row.
        return "?";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listing);
        const ListingStep located = locate_in_listing(c.listing, "DP-1");
        EXPECT_EQ(verdict_of(located.verdict), c.verdict);
        EXPECT_EQ(located.header, c.header);
        EXPECT_EQ(located.bus ? std::to_string(*located.bus) : "none", c.bus);
        // The same listing goes through the lookup that brightness uses. The explanation must
        // agree with it in both directions: "counts" exactly when a display is found, and then
        // with the same number.
        const std::optional<ListedDisplay> found = find_display_in_listing(c.listing, "DP-1");
        EXPECT_EQ(located.verdict == ListingStep::Verdict::counts, found.has_value());
        if (found) {
            EXPECT_EQ(located.display, found->number);
        }
    }
}

// The id joins three fields with hyphens: the maker's code before " - ", the model with blanks and
// hyphens turned into underscores, and the decimal product code. So "SIM - S3 Inc", "SIM DP-2" and
// "6  (0x0006)" give SIM-SIM_DP_2-6. An empty model leaves two hyphens in a row, while a missing
// or unreadable product code makes the whole id empty.
TEST(ListingBlocks, MonitorModelIds) {
    Arena arena;
    Memory memory(arena);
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
        EXPECT_EQ(monitor_model_id(memory, c.block), c.expected);
    }
    // The first line stands before any header and must reach no block. The second block uses the
    // underscore spelling of the connector line.
    const char* listing = "ignored\nDisplay 1\n I2C bus: /dev/i2c-5\n DRM connector: card0-DP-1\nInvalid display\n"
                          " DRM_connector: card1-HDMI-A-2\n";
    std::string blocks;
    for_each_block(listing, [&](const ListingBlock& block) {
        // The "|" and "#" marks make the edges visible: a block's text starts with its header and
        // ends without the final line break.
        blocks += std::string(block.header) + "|" + std::string(block.entry) + "|" + std::string(block.text) + "#";
    });
    EXPECT_EQ(blocks, "Display 1|card0-DP-1|Display 1\n I2C bus: /dev/i2c-5\n DRM connector: card0-DP-1#"
                      "Invalid display|card1-HDMI-A-2|Invalid display\n DRM_connector: card1-HDMI-A-2#");
    EXPECT_TRUE(lists_any_connector(listing));
    EXPECT_FALSE(lists_any_connector("Display 1\n I2C bus: /dev/i2c-5\n"));
}

// What the renderings make of text, through a pipe.
std::string rendered(void (*render)(Output&, std::string_view), std::string_view text) {
    // Writing and reading happen in turn on one thread, so the whole output must fit in the pipe,
    // or the write would wait forever for a reader. The longest case, about 10,000 bytes, is well
    // below Linux's usual 64 KiB.
    int ends[2];
    if (::pipe(ends) != 0) return "pipe failed";
    {
        // The inner scope ends the Output's life before its descriptor is closed below.
        Output out(ends[1]);
        render(out, text);
        if (!out.flush()) return "write failed";
    }
    ::close(ends[1]);
    std::string bytes;
    char buffer[256];
    // The loop ends when read returns 0, which happens only once the write end is closed; with it
    // still open, the last read would block. The count is passed on because read adds no
    // terminator.
    for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(count));
    ::close(ends[0]);
    return bytes;
}

TEST(Output, JsonStringsStayValid) {
    const auto json = [](std::string_view text) {
        // The inner lambda captures nothing, since only then does it convert to the function
        // pointer that rendered takes; the text therefore arrives as a parameter.
        return rendered([](Output& out, std::string_view t) { out.add_json_string(t); }, text);
    };
    EXPECT_EQ(json("plain ✓"), "\"plain ✓\"");
    EXPECT_EQ(json("\"\\\n\t"), "\"\\\"\\\\\\n\\t\"");
    // The explicit length of 6 carries the NUL and the byte after it; built from the pointer
    // alone, the view would stop after "J".
    EXPECT_EQ(json(std::string_view("\x1b[2J\0\x7f", 6)), "\"\\u001b[2J\\u0000\\u007f\"");
    EXPECT_EQ(json("\xff\xfe"), "\"\\ufffd\\ufffd\"");
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the "2" would become part of \x9b.
    EXPECT_EQ(json("\xc2\x9b" "2J \xc2\xa0"), "\"\\u009b2J \xc2\xa0\"");  // C1 CSI escaped, no-break space kept
    EXPECT_EQ(json("\xc0\x80"), "\"\\ufffd\\ufffd\"");          // overlong
    EXPECT_EQ(json("\xed\xa0\x80"), "\"\\ufffd\\ufffd\\ufffd\"");  // a surrogate
    EXPECT_EQ(json("\xe2\x9c"), "\"\\ufffd\\ufffd\"");           // cut short
    // 10,000 characters plus the two quotes.
    EXPECT_EQ(json(std::string(10000, 'x')).size(), 10002u);    // past the buffer
}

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

// The limit counts bytes and is lowered to a character boundary: in "ab✓" a limit of 3 falls
// inside the ✓, which leaves the 2 bytes of "ab".
TEST(Paragraph, ClipsAtACharacter) {
    EXPECT_EQ(clip_at_character("abc", 5), "abc");
    EXPECT_EQ(clip_at_character("ab✓", 3), "ab");  // ✓ is three bytes
    EXPECT_EQ(clip_at_character("ab✓", 5), "ab✓");
    Paragraph text;
    // The clipped outside text gets an ellipsis, 455'000'000 nanoseconds are shown as seconds with
    // two decimals, and the mode is printed in octal.
    EXPECT_EQ(text.add_outside("abcdef", 3).add(' ').add_seconds(455'000'000).add(' ').add_mode(01777).view(), "abc… 0.46 s 1777");
    Paragraph full;
    // Offers 6,000 bytes, far more than the 2,048 allowed. The ellipsis has to fit within that
    // limit too.
    for (int i = 0; i < 1000; ++i) full.add("✓✓");
    EXPECT_TRUE(full.view().ends_with("✓…"));  // cut whole, at a character
    EXPECT_LE(full.view().size(), 2048u);
}

// Nothing at the name, or an ordinary file there, gives no refusal. A directory at the name and a
// missing parent directory are each refused with an error kind of their own.
TEST(CacheWriteForecast, WhatStandsAtTheName) {
    FixtureTree tree;
    const std::string cache = tree.path("cache.txt");
    EXPECT_FALSE(forecast_cache_write(cache.c_str(), 100).refusal);
    tree.write("cache.txt", "old");
    EXPECT_FALSE(forecast_cache_write(cache.c_str(), 100).refusal);
    // The file has to go first, as a directory cannot be made under a name already taken.
    std::filesystem::remove(cache);
    tree.mkdir("cache.txt");
    const CacheWriteForecast directory = forecast_cache_write(cache.c_str(), 100);
    ASSERT_TRUE(directory.refusal);
    EXPECT_EQ(*directory.refusal, FailureKind::IsDir);
    EXPECT_EQ(directory.reason, CacheWriteForecast::Reason::directory_at_name);
    const std::string nowhere = tree.path("absent/cache.txt");
    const CacheWriteForecast missing = forecast_cache_write(nowhere.c_str(), 100);
    ASSERT_TRUE(missing.refusal);
    EXPECT_EQ(*missing.refusal, FailureKind::FileNotFound);
}

TEST(ConnectorNames, OneBestSuggestion) {
    Arena arena;
    Memory memory(arena);
    List<DrmConnector> connectors;
    for (const char* entry : {"card0-DP-1", "card0-DP-10", "card0-HDMI-A-1", "card0-eDP-1", "card1-DP-1"}) {
        const std::string_view copied = memory.copy(entry);
        // Drops the six characters of "card0-", so entries added here need a one-digit card
        // number. The name is a view into the copied entry, which lives in the arena's memory.
        connectors.append(memory, DrmConnector{.entry = copied, .name = copied.substr(6)});
    }
    // DP-1 is present on two cards, and only the name is compared, not which card was picked. A
    // missing hyphen or a missing "A" is close enough, but a different number is not: DP-2 gets no
    // suggestion although DP-1 differs by one character.
    const struct {
        const char* asked;
        const char* suggested;
        NameSlip slip;
    } cases[] = {
        {"DP-1 ", "DP-1", NameSlip::blanks},
        {"\tHDMI-A-1", "HDMI-A-1", NameSlip::blanks},
        {"DP\u20101", "DP-1", NameSlip::dash_look_alike},        // hyphen
        {"DP\u22121", "DP-1", NameSlip::dash_look_alike},        // minus sign
        {"dp-1", "DP-1", NameSlip::letter_case},
        {"EDP-1", "eDP-1", NameSlip::letter_case},
        {"card1-DP-1", "DP-1", NameSlip::card_prefix},
        {"HDMI-1", "HDMI-A-1", NameSlip::close},
        {"HDMI1", "HDMI-A-1", NameSlip::close},
        {"DP1", "DP-1", NameSlip::close},
        {"DP-10 ", "DP-10", NameSlip::blanks},
        {"VGA-1", "", NameSlip::none},
        {"DP-2", "", NameSlip::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        const NameSuggestion near = suggest_connector(connectors, c.asked);
        // No suggestion is a null connector, shown as the empty string; those rows also expect the
        // slip to be none.
        EXPECT_EQ(near.connector != nullptr ? std::string(near.connector->name) : "", c.suggested);
        EXPECT_EQ(near.slip, c.slip);
    }
}

TEST(Edid, TheMonitorsName) {
    // The header and checksum stay zero and the name is still found, so the reading depends on
    // neither.
    std::string edid(128, '\0');
    // Fills one 18-byte EDID descriptor: the tag goes at offset 3, up to 13 bytes of text start at
    // offset 5. The replaced range is as long as the text, so the block stays at 128 bytes.
    const auto descriptor = [&](std::size_t at, unsigned char tag, std::string_view text) {
        edid[at + 3] = static_cast<char>(tag);
        edid.replace(at + 5, text.size(), text);
    };
    descriptor(54, 0xFF, "SERIAL123\n   ");  // a serial number first
    descriptor(72, 0xFC, "DELL U2415\n  ");
    EXPECT_EQ(monitor_name_in_edid(edid), "DELL U2415");
    // The name descriptor runs from byte 72 to 89, so a cut at 80 leaves it incomplete and no
    // partial name is returned.
    EXPECT_EQ(monitor_name_in_edid(edid.substr(0, 80)), "");  // cut short
    // Only the tag changes, since an empty text replaces nothing. "DELL U2415" is still in the
    // bytes, so the empty result shows that the tag decides.
    descriptor(72, 0xFD, "");
    EXPECT_EQ(monitor_name_in_edid(edid), "");
}

}  // namespace
