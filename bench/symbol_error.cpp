// How far the picture that symbol cells make lies from the page they show: each
// cell drawn as its symbol's 8 × 8 bitmap in its two colours, against the page
// averaged onto the same pixels; the mean distance in RGB a pixel.
//   symbol_error PAGE.png CELLS X Y WIDTH HEIGHT
// CELLS is text with truecolour SGR codes (tmux capture-pane -e, or chafa's
// output); the picture is its WIDTH × HEIGHT cells from column X, row Y.
#include "tests/support.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Colour {
    double r = 0, g = 0, b = 0;
};
struct Cell {
    Colour foreground, background;
    char32_t symbol = U' ';
};

std::vector<std::vector<Cell>> cells_of(const std::string& text) {
    std::vector<std::vector<Cell>> screen;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<Cell> row;
        Cell pen;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                const std::size_t end = line.find_first_of("ABCDEFGHJKSTfhlm", i + 2);
                if (end == std::string::npos) break;
                if (line[end] == 'm') {
                    std::vector<int> n;
                    std::stringstream parameters(line.substr(i + 2, end - i - 2));
                    for (std::string p; std::getline(parameters, p, ';');) n.push_back(std::atoi(p.c_str()));
                    if (n.empty()) n.push_back(0);
                    for (std::size_t k = 0; k < n.size(); ++k) {
                        if (n[k] == 0) pen.foreground = pen.background = {};
                        if (n[k] == 7) std::swap(pen.foreground, pen.background);   // chafa's inverted cells
                        if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size() && n[k + 1] == 2) {
                            (n[k] == 38 ? pen.foreground : pen.background) = {double(n[k + 2]), double(n[k + 3]), double(n[k + 4])};
                            k += 4;
                        }
                    }
                }
                i = end + 1;
                continue;
            }
            const unsigned char lead = static_cast<unsigned char>(line[i]);
            const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            char32_t symbol = length == 1 ? lead : lead & (0x7F >> length);
            for (int k = 1; k < length && i + k < line.size(); ++k) symbol = symbol << 6 | (line[i + k] & 0x3F);
            pen.symbol = symbol;
            row.push_back(pen);
            i += static_cast<std::size_t>(length);
        }
        screen.push_back(row);
    }
    return screen;
}

// The share of pixel (x, y) of an 8 × 8 cell that a block element covers.
double coverage(char32_t s, int x, int y) {
    auto in = [](bool inside) { return inside ? 1.0 : 0.0; };
    if (s == U' ') return 0;
    if (s == U'█') return 1;
    if (s == U'▀') return in(y < 4);
    if (s >= U'▁' && s <= U'▇') return in(y >= 8 - int(s - U'▁' + 1));
    if (s >= U'▉' && s <= U'▏') return in(x < 8 - int(s - U'▉' + 1));
    if (s == U'▐') return in(x >= 4);
    if (s == U'▔') return in(y < 1);
    if (s == U'▕') return in(x >= 7);
    if (s >= U'░' && s <= U'▓') return 0.25 * double(s - U'░' + 1);
    // Quadrants ▖▗▘▙▚▛▜▝▞▟: upper left, upper right, lower left, lower right.
    static const struct {
        char32_t symbol;
        bool ul, ur, ll, lr;
    } quadrants[] = {{U'▖', 0, 0, 1, 0}, {U'▗', 0, 0, 0, 1}, {U'▘', 1, 0, 0, 0}, {U'▙', 1, 0, 1, 1}, {U'▚', 1, 0, 0, 1},
                     {U'▛', 1, 1, 1, 0}, {U'▜', 1, 1, 0, 1}, {U'▝', 0, 1, 0, 0}, {U'▞', 0, 1, 1, 0}, {U'▟', 0, 1, 1, 1},
                     {U'▌', 1, 0, 1, 0}, {U'▄', 0, 0, 1, 1}};
    for (const auto& q : quadrants)
        if (q.symbol == s) return in(y < 4 ? (x < 4 ? q.ul : q.ur) : (x < 4 ? q.ll : q.lr));
    return 0.5;   // not a block element: counted as half covered
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fputs("usage: symbol_error PAGE.png CELLS X Y WIDTH HEIGHT\n", stderr);
        return 2;
    }
    const test::Snapshot page = test::read_snapshot(argv[1]);
    std::ifstream in(argv[2]);
    std::stringstream text;
    text << in.rdbuf();
    const auto screen = cells_of(text.str());
    const int x0 = std::atoi(argv[3]), y0 = std::atoi(argv[4]), columns = std::atoi(argv[5]), rows = std::atoi(argv[6]);
    if (page.width <= 0 || columns <= 0 || rows <= 0) {
        std::fputs("symbol_error: no page or no cells\n", stderr);
        return 2;
    }
    const int across = columns * 8, down = rows * 8;
    double total = 0;
    long missing = 0;
    for (int py = 0; py < down; ++py)
        for (int px = 0; px < across; ++px) {
            // The page averaged onto this pixel.
            const int x_from = px * page.width / across, x_to = std::max(x_from + 1, (px + 1) * page.width / across);
            const int y_from = py * page.height / down, y_to = std::max(y_from + 1, (py + 1) * page.height / down);
            Colour want;
            int n = 0;
            for (int y = y_from; y < y_to; ++y)
                for (int x = x_from; x < x_to; ++x) {
                    const host::Rgb c = page.palette[page.at(x, y)];
                    want.r += c.r, want.g += c.g, want.b += c.b, ++n;
                }
            want.r /= n, want.g /= n, want.b /= n;
            const int row = y0 + py / 8, column = x0 + px / 8;
            Colour shown;
            if (row < int(screen.size()) && column < int(screen[row].size())) {
                const Cell& cell = screen[row][column];
                const double share = coverage(cell.symbol, px % 8, py % 8);
                shown = {cell.foreground.r * share + cell.background.r * (1 - share),
                         cell.foreground.g * share + cell.background.g * (1 - share),
                         cell.foreground.b * share + cell.background.b * (1 - share)};
            } else {
                ++missing;
            }
            total += std::hypot(shown.r - want.r, shown.g - want.g, shown.b - want.b);
        }
    std::printf("%.2f\n", total / (double(across) * down));
    if (missing) std::fprintf(stderr, "symbol_error: %ld pixels had no cell\n", missing);
    return 0;
}
