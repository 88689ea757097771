#include "intro/scene/text_events.h"

#include "intro/data/intro_data.h"

TextEvent textEvents[textEventCount]; // filled by ResetTextEvents at start-up

namespace {

// The screens of the table: every line of a screen shares its start and end; the title, where
// there is one, comes first at (-1.0, 1.8) and the plain lines follow at the screen's x.
struct ScreenLayout {
    int firstRecord;
    int recordCount;
    float start;
    float end;
    bool title;
    float x;
    float y[8]; // y of the plain lines, top to bottom
};

const ScreenLayout screens[] = {
    {0, 4, 0.0f, 1.6f, true, -0.4f, {1.8f, 1.85f, 1.9f}},
    {4, 2, 1.7f, 3.3f, true, -0.4f, {1.8f}},
    {6, 3, 3.4f, 5.0f, true, -0.4f, {1.8f, 1.85f}},
    {9, 3, 5.1f, 6.7f, true, -0.4f, {1.8f, 1.85f}},
    {12, 3, 6.8f, 8.4f, true, -0.4f, {1.8f, 1.85f}},
    {15, 7, 8.5f, 10.2f, true, -0.4f, {1.8f, 1.85f, 1.9f, 1.95f, 2.0f, 2.1f}},
    {22, 5, 18.7f, 20.3f, false, -0.9f, {1.8f, 1.85f, 1.9f, 1.95f, 2.0f}},
    {27, 4, 20.4f, 22.0f, false, -0.9f, {1.8f, 1.85f, 1.9f, 1.95f}},
    {31, 6, 22.1f, 23.7f, false, -0.9f, {1.8f, 1.85f, 1.9f, 1.95f, 2.0f, 2.05f}},
    {37, 8, 23.8f, 25.4f, false, -0.9f, {1.8f, 1.85f, 1.9f, 1.95f, 2.0f, 2.05f, 2.1f, 2.15f}},
    {45, 2, 25.5f, 27.1f, false, -0.9f, {1.8f, 1.85f}},
};

} // namespace

void ResetTextEvents() {
    for (const ScreenLayout& screen : screens) {
        int plain = 0;
        for (int n = 0; n < screen.recordCount; ++n) {
            const int i = screen.firstRecord + n;
            TextEvent& e = textEvents[i];
            e = {};
            e.text = introTextLines[i];
            e.start = screen.start;
            e.end = screen.end;
            if (screen.title && n == 0) {
                e.x = -1.0f;
                e.y = 1.8f;
                e.style = 1;
            } else {
                e.x = screen.x;
                e.y = screen.y[plain++];
                e.style = 0;
            }
        }
    }
}
