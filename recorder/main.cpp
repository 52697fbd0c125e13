/*
 * Runs the recorder's statements under the frame, passing the command line.
 */
#include "frame/frame.h"
#include "recorder/recorder.h"

int main(int argc, char** argv) { frame::run_program("recorder", recorder::statements, argc, argv); }
