// The terminal text filter against a plain byte-by-byte reference: every
// byte alone, and every byte at every position of names long enough to
// cross the quick scan's blocks of eight, its overlapping last block
// included.
#include "TerminalText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool isC1Continuation(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F;
}

// The control characters written out one byte at a time: C0 bytes, DEL,
// and C2 followed by 80..9F (the C1 controls in UTF-8).
std::string referenceVisible(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    const auto escape = [](std::string& out, unsigned char byte) {
        out += "\\x";
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            escape(out, byte);
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   isC1Continuation(static_cast<unsigned char>(text[i + 1]))) {
            escape(out, byte);
            escape(out, static_cast<unsigned char>(text[++i]));
        } else {
            out += text[i];
        }
    }
    return out;
}

bool referenceHoldsControl(const std::string& text) {
    return referenceVisible(text) != text;
}

// Checks both functions on `text`, and appendVisible after a prefix.
void expectAsReference(const std::string& text, const std::string& label) {
    EXPECT_EQ(terminalText::holdsControl(text), referenceHoldsControl(text))
        << label;
    EXPECT_EQ(terminalText::visible(text), referenceVisible(text)) << label;
    std::string out = "品牌: ";
    terminalText::appendVisible(out, text);
    EXPECT_EQ(out, "品牌: " + referenceVisible(text)) << label;
}

std::string label(const std::string& what, int byte, std::size_t length,
                  std::size_t at) {
    return what + " byte " + std::to_string(byte) + " length " +
           std::to_string(length) + " at " + std::to_string(at);
}

} // namespace

TEST(TerminalText, ReferenceCallsTheRightBytesControls) {
    // The reference itself, on the cases that define it.
    struct Case {
        std::string text;
        bool control;
    };
    const Case cases[] = {
        {std::string(1, '\0'), true}, // NUL
        {"\x1F", true},               // the last C0 byte
        {" ", false},                 // the first printable byte
        {"\x7F", true},               // DEL
        {"\xC2\x80", true},           // U+0080, the first C1 control
        {"\xC2\x9F", true},           // U+009F, the last
        {"\xC2\xA0", false},          // U+00A0, no control
        {"\xC2", false},              // a lone lead byte at the end
        {"\x9B", false},              // a lone continuation byte
        {"玫瑰", false},              // Chinese: continuation bytes 0x80-0xBF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(referenceHoldsControl(c.text), c.control) << c.text;
    }
}

TEST(TerminalText, EveryByteAloneIsJudgedAsTheReferenceJudgesIt) {
    for (int byte = 0; byte < 256; ++byte) {
        expectAsReference(std::string(1, static_cast<char>(byte)),
                          label("alone", byte, 1, 0));
    }
}

TEST(TerminalText, EveryByteAtEveryPositionOfLongNames) {
    // Lengths around the blocks of eight and their overlapping last block;
    // the filler is ASCII and Chinese text, which hold no control.
    for (const char* filler : {"a", "瑰"}) {
        for (const std::size_t length :
             {std::size_t{7}, std::size_t{8}, std::size_t{9}, std::size_t{15},
              std::size_t{16}, std::size_t{17}, std::size_t{23},
              std::size_t{24}, std::size_t{25}, std::size_t{40}}) {
            std::string base;
            while (base.size() < length) {
                base += filler;
            }
            base.resize(length);
            for (std::size_t at = 0; at < length; ++at) {
                for (int byte = 0; byte < 256; ++byte) {
                    std::string text = base;
                    text[at] = static_cast<char>(byte);
                    expectAsReference(text, label(std::string("in ") + filler,
                                                  byte, length, at));
                }
            }
        }
    }
}

TEST(TerminalText, C1ControlsAcrossTheQuickScansBlocks) {
    // C2 followed by each possible byte, the pair starting at every
    // position of a long ASCII name: across a block boundary (7 and 8),
    // in the overlapping last block, and C2 as the very last byte.
    constexpr std::size_t length = 33;
    for (std::size_t at = 0; at < length; ++at) {
        for (int next = 0; next < 256; ++next) {
            std::string text(length, 'x');
            text[at] = '\xC2';
            if (at + 1 < length) {
                text[at + 1] = static_cast<char>(next);
            }
            expectAsReference(text, label("after C2", next, length, at));
        }
    }
}

TEST(TerminalText, ControlsAfterAClearFirstBlockAreFound) {
    // A control byte only past the first block, or only in the last
    // (overlapping) one: the quick filter must not stop early.
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"abcdefgh\x1F", "abcdefgh\\x1F"}, // right after block one
        {"abcdefghijklmnop\x7F", "abcdefghijklmnop\\x7F"}, // after two blocks
        {"abcdefghijklmno\x01", "abcdefghijklmno\\x01"},   // last of block two
        {"abcdefghij\x1B[0m", "abcdefghij\\x1B[0m"},       // ESC in the tail
        {"abcdefg\xC2\x9B", "abcdefg\\xC2\\x9B"},          // CSI split 7|8
        {std::string("abcdefghijk\0", 12), "abcdefghijk\\x00"}, // NUL last
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(terminalText::holdsControl(c.text)) << c.shown;
        EXPECT_EQ(terminalText::visible(c.text), c.shown);
    }
}

TEST(TerminalText, NamesInAnotherEncodingAreNotUtf8AndShowTheirBytes) {
    struct Case {
        std::string text;
        bool utf8;
        std::string shown; // by visibleAsUtf8
    };
    const Case cases[] = {
        {"Rose", true, "Rose"},
        {"", true, ""},
        {"玫瑰精华", true, "玫瑰精华"},
        {"\xF0\x9F\x8C\xB9", true, "\xF0\x9F\x8C\xB9"}, // U+1F339, four bytes
        {"\xC3\xA9", true, "\xC3\xA9"},                 // U+00E9, two bytes
        // 兰芝 saved as GBK: four bytes, none of them UTF-8
        {"\xC0\xBC\xD6\xA5", false, R"(\xC0\xBC\xD6\xA5)"},
        // GBK after ASCII, in a name longer than eight bytes
        {"Laneige-\xC0\xBC\xD6\xA5", false, R"(Laneige-\xC0\xBC\xD6\xA5)"},
        {"\xC0\xAF", false, R"(\xC0\xAF)"},                 // overlong "/"
        {"\xE0\x80\xAF", false, R"(\xE0\x80\xAF)"},         // overlong, three
        {"\xED\xA0\x80", false, R"(\xED\xA0\x80)"},         // a surrogate
        {"\xF4\x90\x80\x80", false, R"(\xF4\x90\x80\x80)"}, // past U+10FFFF
        {"\xE7\x8E", false, R"(\xE7\x8E)"},                 // cut short
        {std::string("\xE7\x8E") + "A", false, R"(\xE7\x8EA)"}, // then ASCII
        // once the text is not UTF-8, no byte of it is read as UTF-8
        {"玫\xC0", false, R"(\xE7\x8E\xAB\xC0)"},
        // a control stays escaped as visible() shows it
        {std::string("A\x1b") + "B", true, R"(A\x1BB)"},
        {"\xC2\x9B\xC0", false, R"(\xC2\x9B\xC0)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminalText::isUtf8(c.text), c.utf8) << c.shown;
        EXPECT_EQ(terminalText::visibleAsUtf8(c.text), c.shown) << c.shown;
    }
}
