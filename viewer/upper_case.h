// Upper-casing of key texts, as the viewer tests its keys.
#pragma once

#include "frame/frame.h"

namespace viewer {

// a–z and the seven lower-case letters of code page 437 that have capitals there
// (ä ö ü é ñ å ç) to their capitals; every other byte as it is.
frame::Text upper_case_text(const frame::Text& text, frame::Where where = frame::Where::current());

}  // namespace viewer
