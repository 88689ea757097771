// The component framework the installer is written against; each area has its own header.
#pragma once

#include "platform/vcl/vcl_classes.h"  // components, values, class registry, resources
#include "platform/vcl/vcl_graphics.h" // colours, fonts, canvases, bitmaps, pictures
#include "platform/vcl/vcl_controls.h" // controls, graphic controls, images, mouse capture
#include "platform/vcl/vcl_forms.h"    // forms, application, popup menus
#include "platform/vcl/vcl_reader.h"   // the form description reader
