// The GDI subset the programs call. Each area has its own header; this one gathers them.
#pragma once

#include "platform/win32/win32_types.h"

#if __has_include("platform/gdi/gdi_objects.h")
#include "platform/gdi/gdi_objects.h" // device contexts, bitmaps, DIB sections, object selection
#endif
#if __has_include("platform/gdi/gdi_text.h")
#include "platform/gdi/gdi_text.h" // fonts, text extent and output
#endif
#if __has_include("platform/gdi/gdi_blit.h")
#include "platform/gdi/gdi_blit.h" // BitBlt, StretchBlt, raster operations, monochrome rules
#endif
#if __has_include("platform/gdi/gdi_region.h")
#include "platform/gdi/gdi_region.h" // regions and window shapes
#endif
#if __has_include("platform/gdi/gdi_draw.h")
#include "platform/gdi/gdi_draw.h" // edges, DrawText, polygons, brushes and pens
#endif
