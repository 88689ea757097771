/*
 * Blocks until the message box is dismissed, then exits the process.
 */
#include "intro/app/fatal_error.h"

#include "platform/win32/winuser.h"

void FatalError(const char* text) {
    MessageBoxA(nullptr, text, "orvo error", MB_OK);
    ExitProcess(1);
}
