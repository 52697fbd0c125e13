// The viewer's reveal in process, as a program of its own: the picture set in the
// current folder loaded into page 1, then REVEALS reveals onto page 0, and nothing
// else. bench/run-all.sh times runs of it beside runs of the whole viewer.
#include "frame/frame.h"
#include "screen/screen.h"
#include "viewer/loader.h"
#include "viewer/viewer.h"

#include <cstdlib>

int main(int argc, char** argv) {
    const int reveals = argc > 1 ? std::atoi(argv[1]) : 1;
    screen::fresh_machine();
    screen::set_screen(9, 0, 0);
    viewer::load_plane_picture(frame::Text{}, frame::Text{"demo"});
    for (int reveal = 0; reveal < reveals; ++reveal) {
        screen::set_screen(9, 0, 0);
        viewer::page_reveal();
    }
}
