// The intro's content, carried inside the program: the module, the two pictures and the text
// lines of the timed text events. The bytes are made by tools/gen_module and tools/gen_pictures.
#pragma once

#include <cstdint>

// The XM module the intro plays ("Extended Module: ..."), served by the memory file below.
extern const unsigned char embeddedModule[];
extern const unsigned int embeddedModule_size;

// Baseline JFIF JPEG, 256 x 256, three components: the tileable surface of the spheroid and tube.
extern const unsigned char surfacePicture[];
extern const unsigned int surfacePicture_size;

// Baseline JFIF JPEG, 32 x 32, three components: the particle sprite; its green channel is a soft
// round glow that becomes the sprite's alpha.
extern const unsigned char spritePicture[];
extern const unsigned int spritePicture_size;

// The 47 lines of the text events, in the order of the event table: six screens opening with a
// title, then five screens of plain lines. Line 36 is the same text (the same pointer) as line 30.
constexpr int introTextLineCount = 47;
extern const char* const introTextLines[introTextLineCount];

// Screen layout of introTextLines: the first line of each screen and whether it opens with a
// title. The last entry closes the table.
struct IntroTextScreen {
    int firstLine;
    bool hasTitle;
};
constexpr int introTextScreenCount = 11;
extern const IntroTextScreen introTextScreens[introTextScreenCount + 1];
