#pragma once
// A 2-D affine transform in the platform's convention: a point (x, y) maps to
// (a·x + c·y + tx, b·x + d·y + ty). A movie's preferred transform (its display matrix)
// is one of these; a portrait phone recording stored as 1920 x 1080 carries
// a = 0, b = 1, c = -1, d = 0, tx = 1080, ty = 0.

#include <cmath>

namespace dz::media {

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double radians) {
        const double cs = std::cos(radians), sn = std::sin(radians);
        return {cs, sn, -sn, cs, 0, 0};
    }

    bool isIdentity() const { return *this == AffineTransform{}; }

    // Apply `this` first, then `next` (the platform's concatenating order).
    AffineTransform concatenating(const AffineTransform& next) const {
        return {a * next.a + b * next.c,
                a * next.b + b * next.d,
                c * next.a + d * next.c,
                c * next.b + d * next.d,
                tx * next.a + ty * next.c + next.tx,
                tx * next.b + ty * next.d + next.ty};
    }

    void apply(double x, double y, double& outX, double& outY) const {
        outX = a * x + c * y + tx;
        outY = b * x + d * y + ty;
    }

    // The bounding box of a rectangle's four mapped corners.
    Rect applyToRect(const Rect& r) const {
        double xs[4], ys[4];
        apply(r.x, r.y, xs[0], ys[0]);
        apply(r.x + r.width, r.y, xs[1], ys[1]);
        apply(r.x, r.y + r.height, xs[2], ys[2]);
        apply(r.x + r.width, r.y + r.height, xs[3], ys[3]);
        double minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
        for (int i = 1; i < 4; ++i) {
            minX = std::fmin(minX, xs[i]);
            maxX = std::fmax(maxX, xs[i]);
            minY = std::fmin(minY, ys[i]);
            maxY = std::fmax(maxY, ys[i]);
        }
        return {minX, minY, maxX - minX, maxY - minY};
    }

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

}  // namespace dz::media
