// The text lines of the intro's timed text events, in table order. Written for the release of
// the art pack "vuk 25"; printable ASCII, 14 to 46 characters, titles 20 to 27.

#include "intro/data/intro_data.h"

namespace {

// The ornament that closes the greetings screen and the one before it.
const char closingOrnament[] = "*  *  *   vuk 25   *  *  *";

} // namespace

const char* const introTextLines[introTextLineCount] = {
    // screen 1, opened by its title
    "vuk 25 - the art pack",
    "a quarter of a hundred packs and counting",
    "pictures, tunes and words made by hand",
    "for everyone who still reads the info file",
    // screen 2, opened by its title
    "what is inside the pack",
    "ansi, ascii, pixels, music and one intro",
    // screen 3, opened by its title
    "the artists of this issue",
    "ansi and ascii by lumo, tessa and grimbart",
    "pixel work by kvist and the late night crew",
    // screen 4, opened by its title
    "sound and code credits",
    "the tune you hear was written by nodeworm",
    "intro code by pell, packing by fenwick",
    // screen 5, opened by its title
    "the how and the why of it",
    "every piece was made for this pack alone",
    "no rips, no filler, no second helpings",
    // screen 6, opened by its title
    "a few words before we go",
    "sit back while the tube pulls you along",
    "the long text comes back in a little while",
    "so turn the sound up and dim the lights",
    "and let the red sphere spin a few rounds",
    "vuk 25 runs until you decide it stops",
    "press escape or wait and read the text..",
    // screen 7
    "vuk started as one floppy disk swapped",
    "between four friends who could not stop",
    "drawing. twenty five packs later the disk",
    "is a folder on a server, and the friends",
    "are many more, spread over three countries",
    // screen 8
    "thanks to everyone who sent us a piece,",
    "and sorry to those we could not fit in:",
    "your work is saved for the next issue",
    closingOrnament,
    // screen 9
    "greetings fly out to the crews we love:",
    "hexfall, moss and wire, paper lanterns,",
    "kilnworks, dusk mode, team tiny pixel,",
    "radiobrick, the slow ones, ovenbird",
    "and every lurker on the message boards",
    closingOrnament,
    // screen 10
    "want to be in the next pack? it is easy:",
    "draw something, write something, or",
    "compose a tune that nobody else could,",
    "and send it our way before the summer.",
    "we read everything, we answer slowly,",
    "and we keep every file we were ever sent.",
    "this intro runs on the orvo engine,",
    "with its own tracker player and mixer.",
    // screen 11
    "that is all for vuk 25 - see you in 26",
    "thanks for watching, and goodbye for now",
};

const IntroTextScreen introTextScreens[introTextScreenCount + 1] = {
    {0, true},   {4, true},   {6, true},   {9, true},   {12, true},  {15, true},
    {22, false}, {27, false}, {31, false}, {37, false}, {45, false}, {introTextLineCount, false},
};
