// The time-ordered event queue, the headless clock and accurate sleep, input
// devices with their names, ids and axes.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

ClockTime at(double s) { return clock_from_seconds(s); }

PlatformWindow *make_window() {
    platform_set_backend(nullptr);
    return window_create("Quarrow", 640, 480, 16, 0, 16, 0, 0);
}

TEST(EventQueue, KeepsTimeStampOrderAndLeavesLaterEventsForLaterDeadlines) {
    EventQueue q;
    event_queue_clear(q);
    // Queued out of order: 10.5 then 10.4, then a later one.
    ASSERT_TRUE(event_queue_push(q, InputEvent{1, true, at(10.5)}));
    ASSERT_TRUE(event_queue_push(q, InputEvent{2, true, at(10.4)}));
    ASSERT_TRUE(event_queue_push(q, InputEvent{3, false, at(11.0)}));

    InputEvent e;
    // A deadline before every event takes nothing and changes nothing.
    EXPECT_FALSE(event_queue_take_before(q, at(10.3), &e));
    EXPECT_EQ(q.count, 3);
    // At-or-before: an event stamped exactly at the deadline is taken.
    ASSERT_TRUE(event_queue_take_before(q, at(10.4), &e));
    EXPECT_EQ(e.code, 2);
    EXPECT_FALSE(event_queue_take_before(q, at(10.45), &e));
    ASSERT_TRUE(event_queue_take(q, &e));
    EXPECT_EQ(e.code, 1);
    ASSERT_TRUE(event_queue_take(q, &e));
    EXPECT_EQ(e.code, 3);
    EXPECT_FALSE(event_queue_take(q, &e));
}

TEST(EventQueue, DropsEventsBeyondItsSizeAndKeepsWorkingAcrossTheRingEnd) {
    EventQueue q;
    event_queue_clear(q);
    for (int i = 0; i < EVENT_QUEUE_SIZE + 10; i++) event_queue_push(q, InputEvent{i, true, at(1 + i * 0.001)});
    EXPECT_EQ(q.count, EVENT_QUEUE_SIZE);
    EXPECT_EQ(q.dropped, 10);
    InputEvent e;
    // The kept events are the first 256; take half, then wrap around the ring
    // with an out-of-order insert that must land before the newer ones.
    for (int i = 0; i < 200; i++) {
        ASSERT_TRUE(event_queue_take(q, &e));
        EXPECT_EQ(e.code, i);
    }
    event_queue_push(q, InputEvent{1000, true, at(1.2305)}); // between 230 and 231
    int expect = 200;
    while (event_queue_take(q, &e)) {
        if (expect == 231 && e.code == 1000) continue;
        EXPECT_EQ(e.code, expect++);
    }
    EXPECT_EQ(expect, EVENT_QUEUE_SIZE);
}

TEST(Clock, SleepReachesItsTargetOnTheDrivenClock) {
    headless_clock_set(ClockTime{100, 0});
    platform_sleep(0, 7812);
    ClockTime now = platform_clock();
    double slept = clock_seconds(now) - 100.0;
    EXPECT_GE(slept, 0.007812);
    EXPECT_LT(slept, 0.0095);
    platform_sleep(0, 0);
    platform_sleep(-1, 0);
    EXPECT_EQ(platform_clock().sec, now.sec);
    EXPECT_EQ(platform_clock().usec, now.usec);
    headless_clock_release();
}

TEST(Window, QueuedEventsComeOutByDeadline) {
    PlatformWindow *w = make_window();
    ASSERT_NE(w, nullptr);
    window_queue_event(w, KEY_SCAN_BASE + 15, true, at(5.010));
    window_queue_event(w, 9, true, at(5.010));
    window_queue_event(w, KEY_SCAN_BASE + 15, false, at(5.020));
    InputEvent e;
    ASSERT_TRUE(window_next_event_before(w, at(5.015), &e));
    EXPECT_EQ(e.code, KEY_SCAN_BASE + 15);
    ASSERT_TRUE(window_next_event_before(w, at(5.015), &e));
    EXPECT_EQ(e.code, 9);
    EXPECT_FALSE(window_next_event_before(w, at(5.015), &e));
    ASSERT_TRUE(window_next_event(w, &e));
    EXPECT_FALSE(e.down);
    window_destroy(w);
}

TEST(Window, FailedCreationLeavesNothingAndFramesFailWhileHidden) {
    platform_set_backend(nullptr);
    headless_fail_create("no display");
    EXPECT_EQ(window_create("Quarrow", 640, 480, 16, 0, 16, 0, 0), nullptr);
    PlatformWindow *w = make_window();
    ASSERT_NE(w, nullptr);
    int width = 0, height = 0;
    ASSERT_TRUE(window_begin_frame(w, &width, &height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_TRUE(window_end_frame(w));
    headless_set_hidden(w, true);
    EXPECT_FALSE(window_begin_frame(w, &width, &height));
    window_destroy(w);
}

TEST(Devices, LikeNamedDevicesGetSuffixesAndDistinctIds) {
    PlatformWindow *w = make_window();
    ASSERT_NE(w, nullptr);
    int a = window_add_device(w, "Pad", 2, 8, false, 0);
    int b = window_add_device(w, "Pad", 2, 8, false, 1);
    int c = window_add_device(w, "Pad", 2, 8, false, 2);
    ASSERT_GE(c, 0);
    EXPECT_STREQ(w->devices[a].name, "Pad");
    EXPECT_STREQ(w->devices[b].name, "Pad#2");
    EXPECT_STREQ(w->devices[c].name, "Pad#3");
    // "Pad": even positions P + d, odd a; 15 bits, moved to bits 16..30.
    int hash = ('P' + 'd' + 256 * 'a') & 0x7fff;
    EXPECT_EQ(w->devices[a].id, hash << 16);
    EXPECT_NE(w->devices[a].id, w->devices[b].id);

    // Names with the same characters at the even and at the odd positions
    // hash alike; the second takes the next free id.
    ASSERT_EQ(device_name_hash("abcd"), device_name_hash("cbad"));
    int x = window_add_device(w, "abcd", 0, 4, false, 3);
    int y = window_add_device(w, "cbad", 0, 4, false, 4);
    EXPECT_EQ(w->devices[y].id, w->devices[x].id + (1 << 16));

    // Button names round-trip through both spellings.
    char name[KEY_NAME_SIZE];
    key_name(w, w->devices[b].id + 3, name, sizeof name);
    EXPECT_STREQ(name, "Pad#2 button 3");
    EXPECT_EQ(key_code(w, name), w->devices[b].id + 3);
    EXPECT_EQ(key_code(w, "Pad.key[5]"), w->devices[a].id + 5);
    EXPECT_EQ(key_code(w, "Pad button 256"), KEY_NONE);
    EXPECT_EQ(key_code(w, "Nobody button 1"), KEY_NONE);
    window_destroy(w);
}

TEST(Devices, AxesByNameAliasAndRelativeMovement) {
    PlatformWindow *w = make_window();
    ASSERT_NE(w, nullptr);
    int pad = window_add_device(w, "Joystick1", 2, 4, false, 0);
    int mouse = window_add_device(w, "Mouse", 2, 3, true, 1);
    w->devices[pad].axes[1] = -20000;
    int h = axis_open(w, "joystick-a-y");
    ASSERT_GE(h, 0);
    EXPECT_EQ(axis_read(w, h), -20000);
    int h2 = axis_open(w, "Joystick1 axis 0");
    ASSERT_GE(h2, 0);
    EXPECT_EQ(w->devices[pad].open_axes, 2);
    axis_close(w, h);
    axis_close(w, h2);
    EXPECT_EQ(w->devices[pad].open_axes, 0);
    EXPECT_EQ(axis_open(w, "Joystick1 axis 2"), -1);

    int m = axis_open(w, "mouse-x");
    ASSERT_GE(m, 0);
    w->devices[mouse].axes[0] += 15;
    EXPECT_EQ(axis_read(w, m), 15);
    EXPECT_EQ(axis_read(w, m), 0);

    // The pointer device exists with the window and its aliases resolve.
    EXPECT_GE(axis_open(w, "cursor-x"), 0);
    EXPECT_GE(axis_open(w, "cursor-y"), 0);
    EXPECT_FALSE(window_add_alias(w, "cursor-x", "elsewhere"));
    EXPECT_STREQ(window_alias(w, "cursor-x"), "cursor.axis[0]");
    window_destroy(w);
}

}  // namespace
