#pragma once
// Where a window opens over the window it belongs to.

namespace quorvel {

// A rectangle in screen pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Top-left corner for a window of this size centred on owner, moved as little as needed to lie
// wholly within screen (the owner's screen, less task bars). A window larger than the screen
// keeps its top-left corner on it.
ScreenRect centredOn(int width, int height, const ScreenRect& owner, const ScreenRect& screen);

} // namespace quorvel
