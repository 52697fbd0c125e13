#include "frame/frame.h"
#include "viewer/viewer.h"

int main() { return frame::run_program("viewer", viewer::statements); }
