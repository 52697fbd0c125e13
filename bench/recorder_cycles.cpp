// The recorder's cycle in process, as a program of its own: the face drawn on page
// 1, then CYCLES sweeps and reveals, and nothing else. bench/run-all.sh times runs
// of it beside runs of the whole recorder, so that both meet the machine alike.
#include "host/host.h"
#include "recorder/recorder.h"
#include "screen/screen.h"

#include <cstdlib>

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 1;
    screen::fresh_machine();
    screen::set_screen(9, 1, 0);
    recorder::draw_face();
    screen::set_screen(9, 0, 0);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        recorder::start_variables();
        recorder::sweep_traces();
        recorder::page_reveal();
    }
}
