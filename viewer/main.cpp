#include "frame/frame.h"
#include "viewer/viewer.h"

int main(int argc, char** argv) { frame::run_program("viewer", viewer::statements, argc, argv); }
