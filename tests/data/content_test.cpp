// The intro's content without the player or the device: the memory file that serves the module,
// the text lines of the event table, and the form of the two pictures.

#include "intro/data/intro_data.h"
#include "intro/data/memfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// --- memory file ---------------------------------------------------------------------------------

struct MemFileHandle {
    explicit MemFileHandle(const char* name) : handle(MemFileOpen(name)) {}
    ~MemFileHandle() { MemFileClose(handle); }
    MemFileHandle(const MemFileHandle&) = delete;
    MemFileHandle& operator=(const MemFileHandle&) = delete;
    void* handle;
};

const int32_t kModuleSize = static_cast<int32_t>(embeddedModule_size);

TEST(MemFile, AnyNameOpensAPrivateCopyOfTheModule) {
    for (const char* name : {"data/Tamb2.xm", "", "no such file"}) {
        SCOPED_TRACE(name);
        MemFileHandle file(name);
        ASSERT_NE(file.handle, nullptr);
        const auto* record = static_cast<const MemFile*>(file.handle);
        EXPECT_EQ(record->size, kModuleSize);
        EXPECT_EQ(MemFileTell(file.handle), 0);
        EXPECT_NE(record->data, embeddedModule); // a copy, not the program's data
        EXPECT_EQ(std::memcmp(record->data, embeddedModule, embeddedModule_size), 0);
    }
}

TEST(MemFile, TwoOpensKeepSeparatePositions) {
    MemFileHandle a("a");
    MemFileHandle b("b");
    char buffer[32];
    EXPECT_EQ(MemFileRead(buffer, 17, a.handle), 17);
    EXPECT_EQ(std::memcmp(buffer, "Extended Module: ", 17), 0);
    EXPECT_EQ(MemFileTell(a.handle), 17);
    EXPECT_EQ(MemFileTell(b.handle), 0);
    EXPECT_EQ(MemFileRead(buffer, 4, b.handle), 4);
    EXPECT_EQ(std::memcmp(buffer, "Exte", 4), 0);
}

TEST(MemFile, ReadsStopAtTheEnd) {
    MemFileHandle file("x");
    std::vector<char> buffer(16, 0x55);
    MemFileSeek(file.handle, kModuleSize - 6, 0);
    EXPECT_EQ(MemFileRead(buffer.data(), 10, file.handle), 6);
    EXPECT_EQ(std::memcmp(buffer.data(), embeddedModule + kModuleSize - 6, 6), 0);
    EXPECT_EQ(buffer[6], 0x55); // nothing written past the count
    EXPECT_EQ(MemFileTell(file.handle), kModuleSize);
    EXPECT_EQ(MemFileRead(buffer.data(), 10, file.handle), 0);
    EXPECT_EQ(MemFileRead(buffer.data(), 0, file.handle), 0);
    EXPECT_EQ(MemFileRead(buffer.data(), -5, file.handle), 0); // a negative count reads nothing
}

TEST(MemFile, SeeksStayInsideTheFile) {
    struct Case {
        int32_t start, offset, mode, expected;
    };
    const Case cases[] = {
        {0, 100, 0, 100},
        {100, 28, 1, 128},
        {100, 5, 2, kModuleSize},                // to the end; the offset is not used
        {0, kModuleSize + 5000, 0, kModuleSize}, // past the end stops at the end
        {100, 0x7FFFFFFF, 1, kModuleSize},       // no wrap-around of the position
        {100, -40, 1, 60},                       // relative seeks go back too
        {100, -500, 1, 0},                       // but not before the start
        {100, -3, 0, 0},                         // nor does an absolute one
        {100, 7, 3, 100},                        // other modes leave the position
        {100, 7, 0x100, 7},                      // only the low 8 bits of the mode count
        {100, 0, 0x102, kModuleSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "start " << c.start << " offset " << c.offset << " mode " << c.mode);
        MemFileHandle file("x");
        MemFileSeek(file.handle, c.start, 0);
        MemFileSeek(file.handle, c.offset, c.mode);
        EXPECT_EQ(MemFileTell(file.handle), c.expected);
    }
}

TEST(MemFile, NullHandlesAreHarmless) {
    char buffer[4];
    EXPECT_EQ(MemFileRead(buffer, 4, nullptr), 0);
    MemFileSeek(nullptr, 3, 0);
    EXPECT_EQ(MemFileTell(nullptr), 0);
    MemFileClose(nullptr);
}

// --- text lines ----------------------------------------------------------------------------------

// First record of each screen, as the event table lays them out.
constexpr int kScreenStarts[] = {0, 4, 6, 9, 12, 15, 22, 27, 31, 37, 45, 47};

TEST(TextLines, FollowTheScreensOfTheEventTable) {
    ASSERT_EQ(introTextLineCount, 47);
    ASSERT_EQ(introTextScreenCount, 11);
    for (int screen = 0; screen <= introTextScreenCount; ++screen) {
        EXPECT_EQ(introTextScreens[screen].firstLine, kScreenStarts[screen]) << "screen " << screen;
        // The first six screens open with a title, the last five do not.
        if (screen < introTextScreenCount) {
            EXPECT_EQ(introTextScreens[screen].hasTitle, screen < 6) << "screen " << screen;
        }
    }
}

TEST(TextLines, ArePrintableAndFitTheirLengths) {
    for (int screen = 0; screen < introTextScreenCount; ++screen) {
        for (int line = introTextScreens[screen].firstLine;
             line < introTextScreens[screen + 1].firstLine; ++line) {
            SCOPED_TRACE(testing::Message() << "line " << line);
            ASSERT_NE(introTextLines[line], nullptr);
            const std::string text = introTextLines[line];
            for (char c : text) {
                EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << "character " << static_cast<int>(c);
            }
            const bool title =
                introTextScreens[screen].hasTitle && line == introTextScreens[screen].firstLine;
            EXPECT_GE(text.size(), title ? 20u : 14u);
            EXPECT_LE(text.size(), title ? 27u : 46u);
            // Titles are echoed seven times into a 512-character buffer; they must fit whole.
            if (title) {
                EXPECT_LE(text.size() * 7, 511u);
            }
        }
    }
}

TEST(TextLines, ShareAndCloseWhereTheTableSays) {
    EXPECT_EQ(introTextLines[36], introTextLines[30]); // the same text, not a copy
    EXPECT_STREQ(introTextLines[21], "press escape or wait and read the text..");
    // No other two records share a text, and no two lines read the same.
    for (int a = 0; a < introTextLineCount; ++a) {
        for (int b = a + 1; b < introTextLineCount; ++b) {
            if (a == 30 && b == 36) {
                continue;
            }
            EXPECT_STRNE(introTextLines[a], introTextLines[b]) << a << " and " << b;
        }
    }
}

// --- pictures ------------------------------------------------------------------------------------

struct JpegFacts {
    bool jfif = false;
    bool baseline = false; // SOF0
    int width = 0, height = 0, components = 0, precision = 0;
};

// Walks the marker segments up to the start of scan.
JpegFacts ReadJpegFacts(const unsigned char* data, size_t size) {
    JpegFacts facts;
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        return facts;
    }
    size_t at = 2;
    while (at + 4 <= size && data[at] == 0xFF) {
        const int marker = data[at + 1];
        const size_t length = static_cast<size_t>(data[at + 2] << 8 | data[at + 3]);
        const unsigned char* body = data + at + 4;
        if (at + 2 + length > size) {
            break;
        }
        if (marker == 0xE0 && length >= 7 && std::memcmp(body, "JFIF\0", 5) == 0) {
            facts.jfif = true;
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                   marker != 0xCC) {
            facts.baseline = marker == 0xC0;
            facts.precision = body[0];
            facts.height = body[1] << 8 | body[2];
            facts.width = body[3] << 8 | body[4];
            facts.components = body[5];
        } else if (marker == 0xDA) {
            break;
        }
        at += 2 + length;
    }
    return facts;
}

TEST(Pictures, AreBaselineJfifWithThreeComponents) {
    struct Case {
        const char* name;
        const unsigned char* data;
        unsigned int size;
        int edge;
    };
    const Case cases[] = {{"surface", surfacePicture, surfacePicture_size, 256},
                          {"sprite", spritePicture, spritePicture_size, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JpegFacts facts = ReadJpegFacts(c.data, c.size);
        EXPECT_TRUE(facts.jfif);
        EXPECT_TRUE(facts.baseline);
        EXPECT_EQ(facts.precision, 8);
        EXPECT_EQ(facts.width, c.edge);
        EXPECT_EQ(facts.height, c.edge);
        EXPECT_EQ(facts.components, 3);
        EXPECT_EQ(c.data[c.size - 2], 0xFF); // ends with the end-of-image marker
        EXPECT_EQ(c.data[c.size - 1], 0xD9);
    }
}

} // namespace
