/*
 * Pins down the byte-exact behaviour of the platform text helpers: converting UTF-16LE, measuring,
 * cutting and searching UTF-8, cleaning device text, classifying code points and comparing without
 * case. Apart from the bidirectional check, the tests walk a table of inputs and expected results
 * and name the failing row through a trace or message. They share only two constants, a ten-byte
 * sample with one character of each UTF-8 length and the replacement character, so they can run in
 * any order. Offsets and lengths in the tables are bytes, not characters.
 */
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using platform::CleanDeviceText;
using platform::FindAtCharBoundary;
using platform::Utf16LeToUtf8;
using platform::Utf8CharLength;
using platform::Utf8CutLength;

// One character of each UTF-8 length: a (1), é (2), € (3), G clef (4).
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";
const std::string kReplacement = "\xEF\xBF\xBD";

// Splits units by arithmetic rather than by copying memory, so the result is the same on a host of
// either byte order: 0x20AC becomes AC 20.
std::vector<uint8_t> LittleEndian(const std::vector<uint16_t>& units) {
    std::vector<uint8_t> bytes;
    for (uint16_t unit : units) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

TEST(Utf16LeToUtf8, ConvertsEveryUnitAndReplacesUnpairedSurrogates) {
    struct Case {
        const char* label;
        std::vector<uint16_t> units;
        std::string utf8;
    };
    // The pair D834 DD1E gives 0x10000 + (0x34 << 10) + 0x11E = U+1D11E, the G clef. An unpaired
    // surrogate costs one replacement and must not swallow the unit after it: in D834 D834 DD1E
    // the second D834 still pairs up. The NUL row passes its length, since a string built from the
    // bare literal would end at the NUL.
    const std::vector<Case> cases = {
        {"empty", {}, ""},
        {"ascii", {'O', 'K'}, "OK"},
        {"two-byte", {0x00E9}, "\xC3\xA9"},
        {"three-byte", {0x20AC}, "\xE2\x82\xAC"},
        {"last BMP unit", {0xFFFF}, "\xEF\xBF\xBF"},
        {"NUL is a unit like any other", {'A', 0x0000, 'B'}, std::string("A\0B", 3)},
        {"surrogate pair", {0xD834, 0xDD1E}, "\xF0\x9D\x84\x9E"},
        {"highest pair", {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
        {"high surrogate at the end", {'x', 0xD834}, "x" + kReplacement},
        {"lone low surrogate", {0xDD1E, 'x'}, kReplacement + "x"},
        {"high surrogate before a letter", {0xD834, 'A'}, kReplacement + "A"},
        {"high surrogate before a pair", {0xD834, 0xD834, 0xDD1E}, kReplacement + "\xF0\x9D\x84\x9E"},
        {"pair in the wrong order", {0xDD1E, 0xD834}, kReplacement + kReplacement},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto bytes = LittleEndian(c.units);
        // The second argument counts 16-bit units, half of bytes.size(); passing the byte count
        // would read past the end of the buffer.
        EXPECT_EQ(Utf16LeToUtf8(bytes.data(), c.units.size()), c.utf8);
    }
}

// A byte that starts no well-formed sequence has length 1, never 0, so a loop that adds the length
// to its position still moves on.
TEST(Utf8CharLength, CountsOnlyWellFormedSequencesAsOneCharacter) {
    struct Case {
        const char* label;
        std::string text;
        size_t pos;
        size_t length;
    };
    // The characters of kMixed start at bytes 0, 1, 3 and 6. Several rows sit on both sides of a
    // limit for the second byte: E0 80 is overlong but E0 A0 is valid, and F4 8F is valid but F4
    // 90 lies beyond U+10FFFF. The literal "\xC3" "A" is split because A would otherwise be read
    // as another hex digit.
    const std::vector<Case> cases = {
        {"ascii", kMixed, 0, 1},
        {"two-byte", kMixed, 1, 2},
        {"three-byte", kMixed, 3, 3},
        {"four-byte", kMixed, 6, 4},
        {"continuation byte", kMixed, 2, 1},
        {"sequence cut by the end of the text", "\xE2\x82", 0, 1},
        {"lead byte before a letter",
         "\xC3"
         "A",
         0, 1},
        {"overlong two-byte", "\xC0\xAF", 0, 1},
        {"overlong three-byte", "\xE0\x80\xAF", 0, 1},
        {"encoded surrogate", "\xED\xA0\x80", 0, 1},
        {"overlong four-byte", "\xF0\x80\x80\xAF", 0, 1},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, 1},
        {"lowest three-byte after E0", "\xE0\xA0\x80", 0, 3},
        {"highest code point", "\xF4\x8F\xBF\xBF", 0, 4},
        {"invalid byte", "\xFF", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Utf8CharLength(c.text, c.pos), c.length);
    }
}

TEST(Utf8CutLength, NeverCutsACharacterInTwo) {
    struct Case {
        std::string text;
        size_t maxBytes;
        size_t length;
    };
    // The allowed cuts in kMixed are 0, 1, 3, 6 and 10. A limit between two of them falls back to
    // the lower one: 9 lies inside the clef and gives 6, 5 lies inside the euro sign and gives 3.
    // A limit beyond the text gives its whole size.
    const std::vector<Case> cases = {
        {kMixed, 100, 10},
        {kMixed, 10, 10},
        {kMixed, 9, 6},
        {kMixed, 7, 6},
        {kMixed, 6, 6},
        {kMixed, 5, 3},
        {kMixed, 3, 3},
        {kMixed, 2, 1},
        {kMixed, 1, 1},
        {kMixed, 0, 0},
        {"", 0, 0},
        // Ill-formed bytes are single characters, so any cut between them is fine.
        {"x\xE0\x80\xAF", 2, 2},
        {"\xFF\xFE", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("max " + std::to_string(c.maxBytes) + " of " + std::to_string(c.text.size()));
        EXPECT_EQ(Utf8CutLength(c.text, c.maxBytes), c.length);
    }
}

TEST(FindAtCharBoundary, MatchesOnlyAtCharacterStarts) {
    struct Case {
        const char* label;
        std::string text;
        std::string needle;
        size_t offset;
    };
    constexpr size_t npos = std::string::npos;
    // A plain byte search would find A9 at 2, inside é, and 84 9E at 8, inside the clef; both must
    // be rejected. In the row with two occurrences it would stop at 4, while the search has to go
    // on to 10, where the stray 82 counts as a character of its own.
    const std::vector<Case> cases = {
        {"empty needle", kMixed, "", 0},
        {"empty needle in empty text", "", "", 0},
        {"needle in empty text", "", "a", npos},
        {"plain match", "LaserJet 4050", "4050", 9},
        {"first of two matches", "abab", "ab", 0},
        {"whole multibyte character", kMixed, "\xE2\x82\xAC", 3},
        {"tail of a two-byte character", kMixed, "\xA9", npos},
        {"tail of the four-byte character", kMixed, "\x84\x9E", npos},
        // "\x82\xAC" first occurs inside the euro sign, then on its own.
        {"match after one inside a character", kMixed + "\x82\xAC", "\x82\xAC", 10},
        {"needle longer than text", "ab", "abc", npos},
        {"match at the very end", "abc", "c", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(FindAtCharBoundary(c.text, c.needle), c.offset);
    }
}

TEST(CleanDeviceText, TurnsControlsIntoSpacesAndEachIllFormedStretchIntoOneReplacement) {
    struct Case {
        const char* label;
        std::string text;
        std::string clean;
    };
    const std::string r = kReplacement;
    // Each control character becomes one space, without merging, so CR LF gives two, and the two
    // bytes C2 9B give one. Only the escape byte itself is replaced; the "[2J" after it stays. ED
    // A0 80 gives three replacements because A0 may not follow ED, whereas E2 82 is a valid
    // beginning and gives one. Utf8CharLength counts those same two bytes as two characters, so
    // its lengths alone cannot decide the number of replacements.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"plain text", "Lobby scanner, 2nd floor", "Lobby scanner, 2nd floor"},
        {"valid characters of every length", kMixed, kMixed},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"a replacement character already there", r, r},
        {"NUL", std::string("A\0B", 3), "A B"},
        {"CR LF", "Room 1\r\nRoom 2", "Room 1  Room 2"},
        {"tab and escape", "a\tb\x1B[2Jc", "a b [2Jc"},
        {"last C0", "a\x1F", "a "},
        {"DEL", "a\x7F", "a "},
        {"C1 CSI U+009B", "a\xC2\x9B?25l", "a ?25l"},
        {"first and last C1", "\xC2\x80\xC2\x9F", "  "},
        {"first character after C1 is kept", "\xC2\xA0", "\xC2\xA0"},
        // Bidirectional formatting is a display matter, left to the printers.
        {"right-to-left override kept", "x\xE2\x80\xAEy", "x\xE2\x80\xAEy"},
        {"stray continuation byte", "x\x80y", "x" + r + "y"},
        {"bytes that never start a character", "\xC0\xC1\xF5\xFF", r + r + r + r},
        {"overlong two-byte", "\xC0\xAF", r + r},
        {"overlong three-byte", "\xE0\x80\xAF", r + r + r},
        {"overlong four-byte", "\xF0\x80\x80\xAF", r + r + r + r},
        {"encoded surrogate", "\xED\xA0\x80", r + r + r},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        // A valid beginning cut short is one maximal subpart.
        {"two-byte cut by the end", "a\xC3", "a" + r},
        {"three-byte cut by the end", "a\xE2\x82", "a" + r},
        {"four-byte cut by the end", "a\xF0\x9D\x84", "a" + r},
        {"four-byte cut by a letter", "\xF0\x9D\x84z", r + "z"},
        {"three-byte cut by a control", "\xE2\x82\n", r + " "},
        {"cut sequence before a whole one", "\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(CleanDeviceText(c.text), c.clean);
    }
}

TEST(IsBidiFormattingCharacter, CoversTheMarksEmbeddingsOverridesAndIsolatesOnly) {
    // Both ends of the ranges 200E to 200F, 202A to 202E and 2066 to 2069, and 061C, which stands
    // alone.
    for (const uint32_t codePoint : {0x061Cu, 0x200Eu, 0x200Fu, 0x202Au, 0x202Eu, 0x2066u, 0x2069u})
        EXPECT_TRUE(platform::IsBidiFormattingCharacter(codePoint)) << std::hex << codePoint;
    // The direct neighbours of those ranges, which catch a bound that is off by one.
    for (const uint32_t codePoint : {0x061Bu, 0x061Du, 0x200Du, 0x2010u, 0x2029u, 0x202Fu, 0x2065u, 0x206Au})
        EXPECT_FALSE(platform::IsBidiFormattingCharacter(codePoint)) << std::hex << codePoint;
}

}  // namespace

TEST(EqualsIgnoringCase, FoldsAsciiLettersOnly) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    // The pairs [ and {, @ and `, and the last bytes of é and É (A9 and 89) differ only in bit
    // 0x20, just as A and a do. Folding by that bit without first checking for a letter would
    // wrongly make them equal.
    const Case cases[] = {
        {"VK310", "vk310", true},
        {"Vk-310", "VK-310", true},
        {"VK310", "VK310 ", false},  // whole text, not a prefix
        {"", "", true},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9", true},  // été / éTé
        {"\xC3\xA9", "\xC3\x89", false},                   // é / É: only ASCII letters fold
        {"[", "{", false},                                 // neighbours of the letter ranges
        {"@", "`", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::EqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}
