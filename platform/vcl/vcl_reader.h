// The form description reader: the text form format.
//
//   object Form1: TForm1
//     Left = 339                         integers (decimal, or $ hex), optionally signed
//     Caption = 'vuk 25 installer'       strings: 'quoted' with '' for a quote, #nn characters,
//                                        pieces joined directly or with + across lines
//     Color = clBtnFace                  identifiers (enumerations, colours, True and False)
//     Font.Style = [fsBold]              sets
//     Picture.Data = {0754426974...}     binary data in hexadecimal, over any number of lines
//     Items.Strings = ('a' 'b')          lists of values
//     object Button1: TButton ... end    nested components, created by class name
//   end
//
// The root object's properties go to the given root component; each nested object is created
// through the class registry with the root as owner and the enclosing object as parent (when
// that is a container and the new one a control), named, and given its properties in order.
// When the whole description has been read, every component read gets its load completion,
// the root first, then the others in the order they were read.
#pragma once

#include "platform/vcl/vcl_classes.h"

#include <string>

// Throws EReadError with the line and the reason for anything it cannot read: a syntax error,
// an unknown class, property or value, a duplicate name, bad binary data, objects or lists
// nested deeper than 64. Components created before the error stay owned by the root.
void ReadComponentText(TComponent* root, const std::string& text);
