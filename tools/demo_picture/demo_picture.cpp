// demo_picture OUT.png: paints the viewer's demo picture, a sunset over a neon
// grid with a pyramid and a globe, as a 640×350 true-colour PNG shaped for the
// 4:3 screen. `planes make` turns it into the demo set.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Renders a fixed scene by working out the colour at 16 sample points in each pixel, then writes
// the averages as an RGB PNG. main turns each sample into a point in height units and hands it to
// paint, which chooses sky or ground by the horizon and lays the other shapes over it from back to
// front. Shape functions report whether they cover the point and pass their colour out through a
// reference. Ground, pyramid and globe share one perspective built on horizon, camera_height and
// aspect. Scatter comes from hash instead of a random generator, so the scene is repeatable.
constexpr int width = 640;
constexpr int height = 350;
constexpr double aspect = 4.0 / 3.0;   // the screen's shape: u spans 4/3 of the height
// Screen height, from the top, at which the ground plane vanishes. The last colour stop in sky has
// the same value, so move both together.
constexpr double horizon = 0.60;
constexpr double camera_height = 1.0;

// Channels run from 0 to 1 but may pass 1 while lights are added; level clamps them at the end.
struct Colour {
    double r = 0, g = 0, b = 0;
};
Colour operator+(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Colour operator*(Colour a, double k) { return {a.r * k, a.g * k, a.b * k}; }
Colour mix(Colour a, Colour b, double t) { return a * (1 - t) + b * t; }
Colour rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

// Rises from 0 at edge0 to 1 at edge1, level at both ends, and stays clamped outside. The edges
// must differ, as their gap is the divisor.
double smooth(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A point in height units, origin at the top left; x runs to 4/3.
struct P {
    double x, y;
};

// Maps an integer to a fixed value from 0 to 1, both included. The multiplications are unsigned so
// that they wrap instead of overflowing.
double hash(int n) {
    unsigned h = static_cast<unsigned>(n) * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return (h & 0xFFFFFF) / double(0xFFFFFF);
}

Colour sky(double v) {
    struct Stop {
        double at;
        Colour colour;
    };
    // Stops must rise in `at`: the first one not above v ends the search, and the gap to its
    // predecessor is the divisor. For v = 0.53 the colour is halfway between the stops at 0.50 and
    // 0.56.
    static const Stop stops[] = {{0.00, rgb(4, 4, 40)},     {0.25, rgb(30, 12, 90)},   {0.40, rgb(110, 20, 130)},
                                 {0.50, rgb(220, 50, 120)}, {0.56, rgb(255, 120, 60)}, {0.60, rgb(255, 200, 90)}};
    for (std::size_t i = 1; i < std::size(stops); ++i)
        if (v <= stops[i].at) return mix(stops[i - 1].colour, stops[i].colour, (v - stops[i - 1].at) / (stops[i].at - stops[i - 1].at));
    return stops[std::size(stops) - 1].colour;
}

const P sun_centre{aspect / 2, 0.43};
constexpr double sun_radius = 0.20;

// The sun's disc with the slits of a sunset, or nothing (alpha 0).
double sun_cover(P p, Colour& colour) {
    const double d = std::hypot(p.x - sun_centre.x, p.y - sun_centre.y);
    if (d > sun_radius) return 0;
    const double t = (p.y - (sun_centre.y - sun_radius)) / (2 * sun_radius);   // 0 top, 1 bottom
    colour = mix(rgb(255, 245, 110), rgb(255, 40, 120), std::pow(t, 1.3));
    // Slits widen downwards: the first is centred at t = 0.52 with half-width 0.006, the last at
    // 0.94 with 0.027. Returning 0 there lets the glowing sky show through.
    for (int slit = 0; slit < 7; ++slit) {
        const double at = 0.52 + slit * 0.07;
        const double half = 0.006 + slit * 0.0035;
        if (std::fabs(t - at) < half) return 0;
    }
    return 1;
}

// Ridge heights (as screen v) of the far and the near mountains at x.
double ridge(double x, int layer) {
    double v = 0;
    for (int i = 1; i <= 6; ++i) {
        const double f = (layer ? 5.0 : 3.0) * i * 1.7;
        // Each wave gets its own phase from hash, with separate seeds for the two layers, and
        // higher frequencies weigh less. The sum is subtracted below because screen v grows
        // downwards.
        v += std::fabs(std::sin(x * f + hash(i + layer * 31) * 6.28)) / (i * 1.4);
    }
    return layer ? horizon - 0.010 - 0.030 * v : horizon - 0.025 - 0.065 * v;
}

// Screen point of a world point (x right, y up, z ahead).
P project(double x, double y, double z) { return {aspect / 2 + x / z, horizon + (camera_height - y) / z}; }

// Clamping t makes points beyond an end measure to that end. The two ends must differ, or the
// division is by zero.
double segment_distance(P p, P a, P b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Accepts corners in either winding, since all three signs need only agree; a point on an edge
// counts as inside.
bool inside_triangle(P p, P a, P b, P c) {
    auto side = [](P q, P from, P to) { return (to.x - from.x) * (q.y - from.y) - (to.y - from.y) * (q.x - from.x); };
    const double s1 = side(p, a, b), s2 = side(p, b, c), s3 = side(p, c, a);
    return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

constexpr double pixel = 1.0 / height;   // one screen row, in height units

Colour ground(P p) {
    // Inverts project for world height 0. The horizon is at row 210 and samples fall an eighth of
    // a row to either side, so the divisor is never zero here and depth reaches at most about
    // 2800.
    const double depth = camera_height / (p.y - horizon);
    const double x = (p.x - aspect / 2) * depth;
    Colour colour = rgb(3, 0, 14);
    // The sun's reflection: a rippled streak below it.
    const double ripple = 0.5 + 0.5 * std::sin(depth * 9.0);
    colour = colour + rgb(255, 110, 70) * (0.55 * std::exp(-std::fabs(p.x - sun_centre.x) / 0.05) *
                                            std::exp(-(p.y - horizon) / 0.06) * ripple);
    // Grid lines one unit apart, antialiased by their width in pixels.
    const double across_per_pixel = depth * pixel;
    // Depth changes with the square of itself per screen row, the derivative of the division
    // above; using it keeps the rungs about equally thick on screen.
    const double ahead_per_pixel = depth * depth / camera_height * pixel;
    const double lane = std::fabs(x - std::round(x)) / across_per_pixel;
    const double rung = std::fabs(depth - std::round(depth)) / ahead_per_pixel;
    const double fade = std::exp(-depth / 30.0);
    // Full light up to 0.2 pixels from the line, none from 1.2 on. The fade hides distant lines,
    // which crowd closer than a pixel.
    const double lane_light = std::clamp(1.2 - lane, 0.0, 1.0) * fade;
    const double rung_light = std::clamp(1.2 - rung, 0.0, 1.0) * fade;
    colour = mix(colour, rgb(90, 255, 255), lane_light);
    colour = mix(colour, rgb(255, 85, 255), rung_light);
    // Haze along the horizon.
    colour = colour + rgb(200, 40, 140) * (0.5 * std::exp(-(p.y - horizon) / 0.02));
    return colour;
}

// The pyramid on the left: two lit faces in greens, edges in light green.
bool pyramid(P p, Colour& colour) {
    // Only the front and right faces are built; the pyramid stands left of the camera, so its
    // other two face away.
    const P front_left = project(-4.5, 0, 7.0), front_right = project(-1.9, 0, 7.0), back_right = project(-1.9, 0, 9.6);
    const P apex = project(-3.2, 2.4, 8.3);
    const double edge = std::min({segment_distance(p, front_left, apex), segment_distance(p, front_right, apex),
                                  segment_distance(p, back_right, apex), segment_distance(p, front_left, front_right),
                                  segment_distance(p, front_right, back_right)});
    const bool front = inside_triangle(p, front_left, front_right, apex);
    const bool side = inside_triangle(p, front_right, back_right, apex);
    // Edges come before faces, so the outline also covers points just outside the triangles.
    if (edge < 0.9 * pixel) {
        colour = rgb(130, 255, 130);
        return true;
    }
    if (front || side) {
        // 0 at the apex and 1 at the front base line; it drives both the gradient and the fourteen
        // courses.
        const double shade = (p.y - apex.y) / (front_left.y - apex.y);
        colour = front ? mix(rgb(0, 150, 20), rgb(0, 70, 10), shade) : mix(rgb(60, 220, 60), rgb(0, 140, 30), shade);
        // Fine courses of stone.
        if (std::fmod(shade * 14, 1.0) < 0.12) colour = colour * 0.55;
        return true;
    }
    return false;
}

// The globe on the right: blue, lit from the sun behind it, with a cyan graticule.
bool globe(P p, Colour& colour) {
    const double z = 8.0;
    const P centre = project(3.6, 1.25, z);
    // The radius equals the centre's world height, 1.25, so the globe just touches the ground
    // plane.
    const double radius = 1.25 / z;
    const double dx = (p.x - centre.x) / radius, dy = (p.y - centre.y) / radius;
    const double rr = dx * dx + dy * dy;
    if (rr > 1) return false;
    const double nz = std::sqrt(1 - rr);   // towards the viewer
    const double light = std::clamp(0.35 + 0.65 * (-dx * 0.55 - dy * 0.45 + nz * 0.7), 0.0, 1.0);
    colour = mix(rgb(0, 0, 110), rgb(70, 110, 255), light);
    const double rim = std::pow(1 - nz, 3);
    colour = colour + rgb(255, 120, 200) * (0.8 * rim);
    const double specular = std::pow(std::clamp(-dx * 0.4 - dy * 0.5 + nz * 0.77, 0.0, 1.0), 40);
    colour = colour + rgb(255, 255, 255) * specular;
    const double latitude = std::asin(std::clamp(-dy, -1.0, 1.0));
    const double longitude = std::atan2(dx, nz) + 0.4;
    const double step = 3.14159265 / 9;
    const double along_lat = std::fabs(std::remainder(latitude, step)) * radius / pixel;
    // Meridians draw together towards the poles, so the distance shrinks with the circle of
    // latitude, whose radius is sqrt(1 - dy²).
    const double along_lon = std::fabs(std::remainder(longitude, step)) * radius * std::sqrt(1 - dy * dy) / pixel;
    if (along_lat < 0.6 || along_lon < 0.6) colour = mix(colour, rgb(100, 255, 255), 0.85);
    return true;
}

// Thin clouds drifting across the lower sky.
double cloud(P p) {
    double cover = 0;
    for (int band = 0; band < 4; ++band) {
        const double y = 0.36 + band * 0.045 + 0.01 * std::sin(p.x * 7 + band);
        const double thickness = 0.004 + 0.003 * std::sin(p.x * 13 + band * 2.1);
        // Fades each band in from the left and out to the right. Band 3 lies between x = 0.3 and
        // about 0.58.
        const double ends = smooth(0.0, 0.15, p.x - 0.1 * band) * smooth(0.0, 0.15, aspect - 0.25 * band - p.x);
        cover = std::max(cover, std::clamp(1 - std::fabs(p.y - y) / std::max(thickness, 0.001), 0.0, 1.0) * ends);
    }
    return cover;
}

// Divides the top 0.45 of the picture into 96×30 cells with at most one star each, placed by hash.
// Only the point's own cell is examined, so a glow ends at the cell border.
Colour stars(P p) {
    Colour light;
    const int cells_x = 96, cells_y = 30;
    const int cx = static_cast<int>(p.x / aspect * cells_x), cy = static_cast<int>(p.y / 0.45 * cells_y);
    if (cy >= cells_y) return light;
    const int n = cy * cells_x + cx;
    if (hash(n * 3) > 0.45) return light;
    const P star{(cx + hash(n * 3 + 1)) * aspect / cells_x, (cy + hash(n * 3 + 2)) * 0.45 / cells_y};
    const double d = std::hypot(p.x - star.x, p.y - star.y) / pixel;
    const double size = 0.5 + 1.2 * hash(n * 7);
    const double glow = std::exp(-d * d / (size * size * 0.5));
    const double kind = hash(n * 11);
    const Colour tint = kind < 0.6 ? rgb(255, 255, 255) : kind < 0.8 ? rgb(170, 255, 255) : rgb(255, 255, 170);
    return tint * (glow * (1 - p.y / 0.5));
}

Colour paint(P p) {
    Colour colour;
    if (p.y < horizon) {
        colour = sky(p.y) + stars(p);
        // The distance counts from the disc's rim and is held at 0 inside it, so the glow is at
        // full strength behind the slits.
        const double glow = std::exp(-std::max(0.0, std::hypot(p.x - sun_centre.x, p.y - sun_centre.y) - sun_radius) / 0.07);
        colour = colour + rgb(255, 90, 60) * (0.45 * glow);
        Colour sun;
        if (sun_cover(p, sun)) colour = sun;
        colour = mix(colour, rgb(80, 40, 110), 0.8 * cloud(p));
        if (p.y > ridge(p.x, 0)) {
            const double t = (p.y - ridge(p.x, 0)) / 0.05;
            colour = mix(rgb(120, 110, 150), rgb(45, 30, 80), std::clamp(t * 3, 0.0, 1.0));
        }
        if (p.y > ridge(p.x, 1)) colour = rgb(15, 5, 35);
    } else {
        colour = ground(p);
    }
    Colour shape;
    // Tested whatever side of the horizon the point is on, since both shapes rise above it. The
    // pyramid wins where both would cover a point.
    if (pyramid(p, shape) || globe(p, shape)) colour = shape;
    return colour;
}

std::uint8_t level(double value) {
    return static_cast<std::uint8_t>(std::lround(255 * std::pow(std::clamp(value, 0.0, 1.0), 1.0)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_picture OUT.png\n");
        return 2;
    }
    std::vector<std::uint8_t> pixels(width * height * 3);
    constexpr int samples = 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Colour sum;
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx) {
                    // x is scaled to 4/3 and y to 1, so shapes are computed in screen proportions
                    // although the 640×350 pixels are not square.
                    const P p{(x + (sx + 0.5) / samples) / width * aspect, (y + (sy + 0.5) / samples) / height};
                    sum = sum + paint(p);
                }
            sum = sum * (1.0 / (samples * samples));
            std::uint8_t* out = &pixels[(y * width + x) * 3];
            out[0] = level(sum.r);
            out[1] = level(sum.g);
            out[2] = level(sum.b);
        }

    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error in the libpng calls below jumps back here, and the partly written file is removed.
    if (setjmp(png_jmpbuf(png))) {
        std::fclose(file);
        std::remove(argv[1]);
        return 1;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // 640 / 48 to 350 / 35 is 13.33 to 10, which is 4:3.
    png_set_pHYs(png, info, 48, 35, PNG_RESOLUTION_UNKNOWN);   // the 4:3 screen's pixel shape
    // libpng is given row pointers into pixels, so both vectors must stay alive and unresized
    // until png_write_png returns.
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; ++y) rows[y] = &pixels[y * width * 3];
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose flushes the last buffered bytes, so a failure there must also give a failing exit
    // code.
    return std::fclose(file) == 0 ? 0 : 1;
}
