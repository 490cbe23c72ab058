// A bike's values of a step as CSV text.
#include "bike/telemetry.h"

#include <charconv>
#include <cmath>

#include "bike/controls.h"
#include "bike/engine.h"

namespace {

// Its column order must match the values array in bike_telemetry_row.
const char HEADER[] = "x,y,z,vx,vy,vz,steer,fork,swingarm,front_pen,rear_pen,rpm,gear,"
                      "throttle,clutch,front_brake,rear_brake,rider_off,crashes,speed,front_slip,rear_slip";

// Speed of the wheel's material over the ground where it touches (ft/s);
// 0 in the air.
float wheel_slip(const WheelContact &w) {
    // Negated so a NaN depth also reads as in the air.
    if (!(w.depth > 0)) return 0;
    return std::sqrt(w.slip[0] * w.slip[0] + w.slip[1] * w.slip[1] + w.slip[2] * w.slip[2]);
}

} // namespace

const char *bike_telemetry_header() { return HEADER; }

bool telemetry_put_number(float v, char *buf, int size, int *used) {
    // A full buffer or a to_chars failure returns false and leaves *used unchanged. On success
    // *used moves past the digits.
    if (*used >= size) return false;
    std::to_chars_result r = std::to_chars(buf + *used, buf + size, v);
    if (r.ec != std::errc()) return false;
    *used = (int)(r.ptr - buf);
    return true;
}

bool telemetry_put_int(long long v, char *buf, int size, int *used) {
    if (*used >= size) return false;
    std::to_chars_result r = std::to_chars(buf + *used, buf + size, v);
    if (r.ec != std::errc()) return false;
    *used = (int)(r.ptr - buf);
    return true;
}

// Frame position and velocity come first. Speed is the length of the frame velocity, and gear is
// printed one higher than stored.
bool bike_telemetry_row(const BikeState &b, char *buf, int size, int *used) {
    const dReal *p = dBodyGetPosition(b.body[BodyFrame]);
    const dReal *v = dBodyGetLinearVel(b.body[BodyFrame]);
    const ControlInputs &c = b.controls;
    const float speed = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Column order of HEADER; whole values (gear, counts) print as integers.
    const float values[BIKE_TELEMETRY_COLUMNS] = {
        (float)p[0], (float)p[1], (float)p[2], (float)v[0], (float)v[1], (float)v[2],
        bike_steering_angle(b), bike_fork_position(b), bike_swingarm_angle(b), b.wheel[0].depth, b.wheel[1].depth,
        engine_rpm(b), (float)(b.engine.gear + 1), c.throttle, c.clutch, c.front_brake, c.rear_brake,
        rider_is_off(b) ? 1.0f : 0.0f, (float)b.control.crash_count, speed, wheel_slip(b.wheel[0]),
        wheel_slip(b.wheel[1]),
    };
    // Kept so a row that does not fit is cut back to where it began, leaving no partial row.
    const int start = *used;
    for (int k = 0; k < BIKE_TELEMETRY_COLUMNS; k++) {
        // Each value after the first is preceded by a comma, written only while there is room. A
        // failure at any column restores *used.
        bool ok = k == 0 || (*used < size && (buf[(*used)++] = ',', true));
        ok = ok && telemetry_put_number(values[k], buf, size, used);
        if (!ok) {
            *used = start;
            return false;
        }
    }
    return true;
}
