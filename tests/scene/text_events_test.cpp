// The text-event pass: the table, per-frame fades, time windows, overlaps and the title sparks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "intro/scene/text_events.h"

namespace {

struct DrawCall {
    float x, y, z, xScale, yScale;
    DWORD colour;
    std::string text;
    DWORD flags;
};

// Runs the pass over the intro's table, recording what it draws and where it moves the sparks.
class TextEventsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetTextEvents(); }

    void Frame(float W) {
        draws.clear();
        emits.clear();
        RunTextEvents(
            textEvents, textEventCount, W,
            [&](float x, float y, float z, float xs, float ys, DWORD colour, const char* text,
                DWORD flags) {
                draws.push_back({x, y, z, xs, ys, colour, text, flags});
            },
            [&](D3DXVECTOR3 position) { emits.push_back(position); });
    }
    // Frames from `from` up to `to` at 60 frames per second of scene time.
    void Run(float from, float to) {
        for (float W = from; W < to; W += 1.0f / 600.0f) {
            Frame(W);
        }
    }
    int TitlesDrawn() const {
        int n = 0;
        for (const DrawCall& d : draws) {
            n += d.xScale == 0.03f;
        }
        return n;
    }

    std::vector<DrawCall> draws;
    std::vector<D3DXVECTOR3> emits;
};

TEST_F(TextEventsTest, TableHoldsElevenScreensWithSharedText) {
    int titles = 0;
    for (const TextEvent& e : textEvents) {
        ASSERT_NE(e.text, nullptr);
        const size_t length = std::strlen(e.text);
        EXPECT_GE(length, 14u);
        EXPECT_LE(length, 46u);
        titles += e.style == 1;
    }
    EXPECT_EQ(titles, 6);
    EXPECT_EQ(textEvents[36].text, textEvents[30].text);
    EXPECT_STREQ(textEvents[21].text, "press escape or wait and read the text..");
    EXPECT_EQ(textEvents[15].style, 1);
    EXPECT_EQ(textEvents[15].x, -1.0f);
    EXPECT_EQ(textEvents[21].y, 2.1f);
    EXPECT_EQ(textEvents[22].start, 18.7f);
    EXPECT_EQ(textEvents[22].x, -0.9f);
    EXPECT_EQ(textEvents[44].y, 2.15f);
    EXPECT_EQ(textEvents[46].end, 27.1f);
}

TEST_F(TextEventsTest, FirstFrameFadesScreenOneInNearlyBlack) {
    Frame(0.0001f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(textEvents[i].fade, 0.01f);
        EXPECT_EQ(textEvents[i].intensity, 2);
    }
    EXPECT_EQ(textEvents[4].intensity, 0);
    // The title draws five times, the three plain lines once each.
    ASSERT_EQ(draws.size(), 8u);
    EXPECT_EQ(draws[0].colour, 0xff020000u);
    EXPECT_EQ(draws[0].z, 0.9f);
    EXPECT_EQ(draws[0].flags, 4u);
    // Echo: the title written seven times; ghosts at (intensity + 60) / 3 and / 2.
    EXPECT_EQ(draws[1].text.size(), 7 * std::strlen(textEvents[0].text));
    EXPECT_EQ(draws[2].colour, 0xff000000u + (20u << 16));
    EXPECT_EQ(draws[3].colour, 0xff000000u + (31u << 16));
    ASSERT_EQ(emits.size(), 1u);
    EXPECT_FLOAT_EQ(emits[0].x, 0.0001f * 40.0f - 20.0f);
    EXPECT_EQ(emits[0].y, 1.8f);
    // A plain line drifts right by a third of a unit per timeline unit.
    EXPECT_FLOAT_EQ(draws[5].x, -0.4f + 0.128f + 0.0001f * 0.33333334f);
    EXPECT_FLOAT_EQ(draws[5].y, 1.9f);
}

TEST_F(TextEventsTest, FadesStepPerFrameAndPeakAtIntensity202) {
    for (int frame = 0; frame < 150; ++frame) {
        Frame(0.5f);
    }
    EXPECT_EQ(textEvents[0].fadedIn, 1);
    EXPECT_EQ(textEvents[0].fade >= 1.0f, true);
    EXPECT_EQ(textEvents[0].intensity, 202); // 0.01 steps pass 1.0 on the 101st step
    for (int frame = 0; frame < 300; ++frame) {
        Frame(1.65f);
    }
    EXPECT_EQ(textEvents[0].fade, 0.0f);
    EXPECT_EQ(textEvents[0].intensity, 0);
    // Moving the clock back shows a faded-out line, if at all, in black.
    Frame(0.5f);
    EXPECT_EQ(textEvents[0].intensity, 0);
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws[0].colour, 0xff000000u);
}

TEST_F(TextEventsTest, AnEventEndingBeforeItsFadeInFinishesFadesInFirst) {
    Frame(1.5f); // one step in
    for (int frame = 0; frame < 99; ++frame) {
        Frame(1.7f); // past the end: still fading in until the flag is set
    }
    EXPECT_EQ(textEvents[1].fadedIn, 0);
    EXPECT_EQ(textEvents[1].intensity, 200);
    Frame(1.7f);
    EXPECT_EQ(textEvents[1].fadedIn, 1);
    EXPECT_EQ(textEvents[1].intensity, 200); // 202 on the flag's frame, less 2 at once
    Frame(1.7f);
    EXPECT_EQ(textEvents[1].intensity, 198);
    Frame(1.8f + 1e-5f); // drawn only until end + 0.2
    for (const DrawCall& d : draws) {
        EXPECT_NE(d.text, textEvents[1].text);
    }
}

TEST_F(TextEventsTest, ConsecutiveTitlesOverlapAndMoveTheSparksInTableOrder) {
    Frame(1.75f);
    EXPECT_EQ(TitlesDrawn(), 2);
    ASSERT_EQ(emits.size(), 2u);
    EXPECT_FLOAT_EQ(emits[0].x, (1.75f - 0.0f) * 40.0f - 20.0f); // screen 1's title first
    EXPECT_FLOAT_EQ(emits[1].x, (1.75f - 1.7f) * 40.0f - 20.0f); // then screen 2's
    Frame(1.65f);
    EXPECT_EQ(TitlesDrawn(), 1);
}

TEST_F(TextEventsTest, NothingIsDrawnInTheGapOrAfterTheLastScreen) {
    struct Window {
        float from, to;
    };
    for (const Window w : {Window{10.4001f, 18.6999f}, Window{27.3001f, 40.0f}}) {
        for (float W = w.from; W < w.to; W += 0.05f) {
            Frame(W);
            ASSERT_TRUE(draws.empty()) << W;
            ASSERT_TRUE(emits.empty()) << W;
        }
    }
    Frame(18.7f);
    EXPECT_EQ(draws.size(), 5u); // screen 7: five plain lines, no title
    EXPECT_TRUE(emits.empty());
    Frame(27.3f);
    EXPECT_EQ(draws.size(), 2u);
}

TEST_F(TextEventsTest, OtherStylesFadeButAreNeverDrawn) {
    textEvents[0].style = 2;
    Frame(0.1f);
    EXPECT_EQ(textEvents[0].intensity, 2);
    EXPECT_EQ(TitlesDrawn(), 0);
    EXPECT_TRUE(emits.empty());
}

} // namespace
