#include "frame/frame.h"
#include "viewer/viewer.h"

#ifdef __EMSCRIPTEN__
// The page hands the viewer its pictures as files of its own.
int main(int argc, char** argv) { frame::run_program("viewer", viewer::statements, argc, argv); }
#else
#include "conversion/picture_argument.h"

int main(int argc, char** argv) {
    frame::run_program("viewer", viewer::statements, argc, argv, planes::serve_picture_or_folder);
}
#endif
