// The intro's fatal-error routine.
#pragma once

// Shows a message box with the text and the caption "orvo error", then ends the process with
// exit code 1 (a start-up failure must not look like success to the caller).
[[noreturn]] void FatalError(const char* text);
