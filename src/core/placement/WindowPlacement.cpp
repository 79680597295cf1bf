#include "placement/WindowPlacement.h"

#include <algorithm>

namespace quorvel {

namespace {

// The start of a span of this length centred on [ownerStart, ownerStart + ownerLength), kept
// inside [screenStart, screenStart + screenLength); the screen's start wins when it cannot fit.
int centredStart(int length, int ownerStart, int ownerLength, int screenStart, int screenLength) {
    const long long centred =
        static_cast<long long>(ownerStart) + (static_cast<long long>(ownerLength) - length) / 2;
    const long long last = static_cast<long long>(screenStart) + screenLength - length;
    return static_cast<int>(std::max<long long>(screenStart, std::min(centred, last)));
}

} // namespace

ScreenRect centredOn(int width, int height, const ScreenRect& owner, const ScreenRect& screen) {
    return {centredStart(width, owner.x, owner.width, screen.x, screen.width),
            centredStart(height, owner.y, owner.height, screen.y, screen.height), width, height};
}

} // namespace quorvel
