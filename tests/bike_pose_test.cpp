// The pose records without the dynamics library: the headers drawing and
// sound include must not bring it in, and the two-bone rule that places
// elbows and knees. (Poses read from a ridden race: core_frame_test.)
#include "bike/pose.h"
#include "render/frame.h"
#include "sound/frame.h"

#if defined(_ODE_ODE_H_) || defined(_ODE_COMMON_H_) || defined(_ODE_ODECONFIG_H_)
#error "the pose and frame headers must build without the dynamics library"
#endif

#include <gtest/gtest.h>

#include <cmath>

namespace {

float distance(const float a[3], const float b[3]) {
    float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

}  // namespace

TEST(LimbMiddle, BendsTowardTheHintAtItsSegmentLengths) {
    struct Case {
        const char *what;
        float end[3];
        float first, second;
        float hint[3];
        float expect[3];    // the middle joint
        bool both_lengths;  // the end is within reach: the second segment fits exactly too
    };
    const float s = std::sqrt(1.25f); // rise of a 1.5/1.5 limb over a 2 ft reach
    const Case cases[] = {
        {"bent forward", {0, -2, 0}, 1.5f, 1.5f, {0, -1, -5}, {0, -1, -s}, true},
        {"bent back", {0, -2, 0}, 1.5f, 1.5f, {0, -1, 5}, {0, -1, s}, true},
        {"hint off the middle still picks the side", {0, -2, 0}, 1.5f, 1.5f, {0, -30, -0.1f}, {0, -1, -s}, true},
        {"unequal segments", {3, 0, 0}, 1.0f, 2.5f, {0, 1, 0}, {0.625f, std::sqrt(1 - 0.390625f), 0}, true},
        // Out of reach: the middle is placed as for 0.95 of the full length.
        {"stretched", {0, 0, -10}, 1.5f, 1.5f, {0, 1, 0}, {0, std::sqrt(2.25f - 1.425f * 1.425f), -1.425f}, false},
        {"end on the start", {0, 0, 0}, 2.0f, 1.0f, {0, 0, -4}, {0, 0, -2}, false},
    };
    const float start[3] = {0, 0, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        float m[3];
        limb_middle(start, c.end, c.first, c.second, c.hint, m);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(m[i], c.expect[i], 1e-5f) << "axis " << i;
        EXPECT_NEAR(distance(m, start), c.first, 1e-5f);
        if (c.both_lengths) {
            EXPECT_NEAR(distance(m, c.end), c.second, 1e-5f);
        }
    }

    // The rule does not depend on where the limb is.
    const float moved_start[3] = {100, 20, -300}, end[3] = {100, 18, -300}, hint[3] = {100, 19, -305};
    float m[3];
    limb_middle(moved_start, end, 1.5f, 1.5f, hint, m);
    EXPECT_NEAR(m[0], 100, 1e-4f);
    EXPECT_NEAR(m[1], 19, 1e-4f);
    EXPECT_NEAR(m[2], -300 - s, 1e-4f);
}
