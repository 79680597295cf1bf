#include <gtest/gtest.h>

#include "placement/WindowPlacement.h"

namespace quorvel {
namespace {

TEST(WindowPlacement, CentresOnTheOwnerAndStaysOnTheScreen) {
    const ScreenRect screen{0, 0, 1280, 1024};
    struct Case {
        const char* what;
        int width, height;
        ScreenRect owner;
        int x, y;
    };
    const Case cases[] = {
        {"centred", 200, 100, {100, 100, 600, 400}, 300, 250},
        {"odd difference rounds towards the owner's start", 201, 101, {100, 100, 600, 400}, 299, 249},
        {"larger than its owner", 800, 600, {300, 300, 200, 100}, 0, 50},
        {"owner off the right and bottom edges", 300, 200, {1200, 1000, 400, 300}, 980, 824},
        {"owner off the left and top edges", 300, 200, {-500, -400, 400, 300}, 0, 0},
        {"larger than the screen", 1500, 1200, {100, 100, 600, 400}, 0, 0},
    };
    for (const Case& c : cases) {
        const ScreenRect r = centredOn(c.width, c.height, c.owner, screen);
        EXPECT_EQ(r.x, c.x) << c.what;
        EXPECT_EQ(r.y, c.y) << c.what;
        EXPECT_EQ(r.width, c.width) << c.what;
        EXPECT_EQ(r.height, c.height) << c.what;
    }
}

TEST(WindowPlacement, KeepsToAScreenThatDoesNotStartAtTheOrigin) {
    // A second monitor left of the first, with a task bar of 40 pixels at its top.
    const ScreenRect screen{-1920, 40, 1920, 1040};
    const ScreenRect r = centredOn(400, 300, {-300, 0, 600, 200}, screen);
    EXPECT_EQ(r.x, -400);
    EXPECT_EQ(r.y, 40);
}

} // namespace
} // namespace quorvel
