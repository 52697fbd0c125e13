#include "frame/frame.h"
#include "recorder/recorder.h"

int main() { return frame::run_program("recorder", recorder::statements); }
