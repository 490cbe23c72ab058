// The catalogue table. The per-model columns are listed in menu order; the
// stored table (which lookups scan) is built from them in the stored order,
// and the values every model shares are filled in by catalogue_fill.
//
// Sections: [row data] [torque curves] [shared values and files] [lookups]
#include "bike/catalogue.h"

#include <cstdio>
#include <cstring>
#include "files/log.h"

namespace {

// --- [row data] ----------------------------------------------------------
struct CatalogueRow {
    // Model id, compared with STORED_ORDER while the table is built and with the text given to the
    // lookups; each row's id appears once, so each finds one stored slot.
    const char *id;
    // Picks the torque curves in torque_fill, except for ids starting with "350", which take the
    // 450 curves whatever class is given here.
    const char *engine_class;
    // Masses are copied as they stand into BikeModel by catalogue_fill; nothing here is scaled or
    // summed.
    float frame_mass, fork_mass, swingarm_side_mass, rider_mass;
    float fork_spring_min, fork_spring_max, fork_rebound;
    float shock_spring_min, shock_spring_max, shock_rebound;
    float primary_ratio, front_sprocket, rear_sprocket;
    // A slot holding -1.0f is an absent gear (a ratio <= 0), so most rows have five gears and the
    // sixth slot marks its absence.
    float gear_ratio[BIKE_GEAR_SLOTS];
    // The torque tables are not stored per row: torque_fill builds them from the engine class and
    // the id.
    float engine_inertia, clutch_stiffness, clutch_damping;
    float shift_down_rpm, shift_up_rpm;
    const char *prefix;         // model file prefix
    // Empty text selects the model prefix in catalogue_fill; only "yz250f_se(2006)" sets it, so it
    // shares the yz250f models but gets its own bike texture.
    const char *texture_prefix; // "" = the model prefix
};

// In menu order.
const CatalogueRow ROWS[BIKE_MODEL_COUNT] = {
    {"450sxf(2013)", "450f", 4.735f, 0.703125f, 0.5025f, 5.46875f, 376.303f, 913.878f, 32.0f, 2486.29f, 5174.16f, 650.0f, 2.375f, 14.0f, 50.0f, {2.0f, 1.66667f, 1.4f, 1.18182f, 1.0f, -1.0f}, 0.0088501f, 7500.0f, 0.75f, 6000.0f, 10500.0f, "450sxfv2013", ""},
    {"crf450(2013)", "450f", 4.735f, 0.703125f, 0.5025f, 5.46875f, 376.303f, 913.878f, 32.0f, 2486.29f, 5174.16f, 650.0f, 2.73913f, 13.0f, 48.0f, {1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f, -1.0f}, 0.0088501f, 7500.0f, 0.75f, 6000.0f, 10500.0f, "crf450v2013", ""},
    {"kx450f(2013)", "450f", 4.735f, 0.703125f, 0.5025f, 5.46875f, 376.303f, 913.878f, 32.0f, 2486.29f, 5174.16f, 650.0f, 2.72727f, 13.0f, 50.0f, {1.75f, 1.41176f, 1.1875f, 1.0f, 0.875f, -1.0f}, 0.0088501f, 7500.0f, 0.75f, 6000.0f, 10500.0f, "kx450f", ""},
    {"rmz450(2013)", "450f", 4.735f, 0.703125f, 0.5025f, 5.46875f, 376.303f, 913.878f, 32.0f, 2486.29f, 5174.16f, 650.0f, 2.625f, 13.0f, 50.0f, {1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f, -1.0f}, 0.0088501f, 7500.0f, 0.75f, 6000.0f, 10500.0f, "rmz450", ""},
    {"yz450f(2013)", "450f", 4.735f, 0.703125f, 0.5025f, 5.46875f, 376.303f, 913.878f, 32.0f, 2486.29f, 5174.16f, 650.0f, 2.65217f, 13.0f, 48.0f, {1.92857f, 1.53333f, 1.27778f, 1.09091f, 0.952381f, -1.0f}, 0.0088501f, 7500.0f, 0.75f, 6000.0f, 10500.0f, "yz450f", ""},
    {"350sxf(2013)", "250f", 4.735f, 0.703125f, 0.5025f, 5.46875f, 376.303f, 913.878f, 32.0f, 2486.29f, 5174.16f, 650.0f, 3.04167f, 14.0f, 50.0f, {2.0f, 1.625f, 1.33333f, 1.14286f, 0.954545f, -1.0f}, 0.00683594f, 7500.0f, 0.75f, 6000.0f, 10500.0f, "350sxfv2013", ""},
    {"450sxf(2011)", "450f", 4.735f, 0.703125f, 0.5025f, 5.46875f, 376.303f, 913.878f, 32.0f, 2486.29f, 5174.16f, 650.0f, 2.55172f, 14.0f, 52.0f, {2.125f, 1.63158f, 1.3f, 1.08696f, 0.923077f, -1.0f}, 0.0088501f, 7500.0f, 0.75f, 6000.0f, 10500.0f, "450sxf", ""},
    {"crf450(2011)", "450f", 4.735f, 0.703125f, 0.5025f, 5.46875f, 376.303f, 913.878f, 32.0f, 2486.29f, 5174.16f, 650.0f, 2.73913f, 13.0f, 48.0f, {1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f, -1.0f}, 0.0088501f, 7500.0f, 0.75f, 6000.0f, 10500.0f, "crf450", ""},
    {"kx450f(2011)", "450f", 4.735f, 0.703125f, 0.5025f, 5.46875f, 376.303f, 913.878f, 32.0f, 2486.29f, 5174.16f, 650.0f, 2.72727f, 13.0f, 50.0f, {1.75f, 1.41176f, 1.1875f, 1.0f, 0.875f, -1.0f}, 0.0088501f, 7500.0f, 0.75f, 6000.0f, 10500.0f, "kx450f", ""},
    {"rmz450(2011)", "450f", 4.735f, 0.703125f, 0.5025f, 5.46875f, 376.303f, 913.878f, 32.0f, 2486.29f, 5174.16f, 650.0f, 2.625f, 13.0f, 50.0f, {1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f, -1.0f}, 0.0088501f, 7500.0f, 0.75f, 6000.0f, 10500.0f, "rmz450", ""},
    {"yz450f(2011)", "450f", 4.735f, 0.703125f, 0.5025f, 5.46875f, 376.303f, 913.878f, 32.0f, 2486.29f, 5174.16f, 650.0f, 2.65217f, 13.0f, 48.0f, {1.92857f, 1.53333f, 1.27778f, 1.09091f, 0.952381f, -1.0f}, 0.0088501f, 7500.0f, 0.75f, 6000.0f, 10500.0f, "yz450f", ""},
    {"350sxf(2011)", "450f", 4.735f, 0.703125f, 0.5025f, 5.46875f, 376.303f, 913.878f, 32.0f, 2486.29f, 5174.16f, 650.0f, 3.04167f, 14.0f, 50.0f, {2.0f, 1.625f, 1.33333f, 1.14286f, 0.954545f, -1.0f}, 0.00683594f, 7500.0f, 0.75f, 6000.0f, 10500.0f, "350sxf", ""},
    {"250sx(2012)", "250", 4.36562f, 0.75375f, 0.589375f, 5.46875f, 322.545f, 860.12f, 30.0f, 2083.1f, 4770.98f, 600.0f, 2.76923f, 13.0f, 48.0f, {2.0f, 1.6f, 1.33333f, 1.14286f, 0.954545f, -1.0f}, 0.00683594f, 7500.0f, 0.75f, 6000.0f, 9000.0f, "250sx", ""},
    {"cr250(2007)", "250", 4.36562f, 0.75375f, 0.589375f, 5.46875f, 322.545f, 860.12f, 30.0f, 2083.1f, 4770.98f, 600.0f, 3.0f, 13.0f, 49.0f, {1.8f, 1.47059f, 1.21053f, 1.0f, 0.869565f, -1.0f}, 0.00683594f, 7500.0f, 0.75f, 6000.0f, 9000.0f, "cr250", ""},
    {"kx250(2006)", "250", 4.36562f, 0.75375f, 0.589375f, 5.46875f, 322.545f, 860.12f, 30.0f, 2083.1f, 4770.98f, 600.0f, 3.0f, 13.0f, 51.0f, {1.8f, 1.4375f, 1.17647f, 1.0f, 0.869565f, -1.0f}, 0.00683594f, 7500.0f, 0.75f, 6000.0f, 9000.0f, "kx250", ""},
    {"rm250(2008)", "250", 4.36562f, 0.75375f, 0.589375f, 5.46875f, 322.545f, 860.12f, 30.0f, 2083.1f, 4770.98f, 600.0f, 3.0f, 13.0f, 50.0f, {1.8f, 1.47059f, 1.21053f, 1.0f, 0.869565f, -1.0f}, 0.00683594f, 7500.0f, 0.75f, 6000.0f, 9000.0f, "rm250", ""},
    {"yz250(2012)", "250", 4.36562f, 0.75375f, 0.589375f, 5.46875f, 322.545f, 860.12f, 30.0f, 2083.1f, 4770.98f, 600.0f, 3.0f, 14.0f, 50.0f, {1.92857f, 1.53333f, 1.27778f, 1.09091f, 0.952381f, -1.0f}, 0.00683594f, 7500.0f, 0.75f, 6000.0f, 9000.0f, "yz250", ""},
    {"250sxf(2013)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.04167f, 13.0f, 50.0f, {2.46154f, 2.0f, 1.64706f, 1.36842f, 1.19048f, 1.09091f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "250sxfv2013", ""},
    {"crf250(2013)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.16667f, 13.0f, 49.0f, {2.35714f, 1.88235f, 1.55f, 1.33333f, 1.13636f, -1.0f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "crf250v2010", ""},
    {"kx250f(2013)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.35f, 13.0f, 50.0f, {2.14286f, 1.75f, 1.44444f, 1.23529f, 1.04545f, -1.0f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "kx250fv2013", ""},
    {"rmz250(2013)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.31579f, 13.0f, 49.0f, {2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f, -1.0f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "rmz250v2010", ""},
    {"yz250f(2013)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.35294f, 13.0f, 50.0f, {2.14286f, 1.75f, 1.44444f, 1.22222f, 1.04167f, -1.0f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "yz250fv2010", ""},
    {"250sxf(2009)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.09091f, 13.0f, 48.0f, {2.46154f, 2.0f, 1.64706f, 1.36842f, 1.19048f, 1.09091f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "250sxf", ""},
    {"crf250(2009)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.16667f, 13.0f, 51.0f, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1.0f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "crf250", ""},
    {"kx250f(2009)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.35f, 13.0f, 48.0f, {2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f, -1.0f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "kx250f", ""},
    {"rmz250(2009)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.21053f, 13.0f, 48.0f, {2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f, -1.0f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "rmz250", ""},
    {"yz250f(2009)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.35294f, 13.0f, 48.0f, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1.0f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "yz250f", ""},
    {"crf250(2008)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.16667f, 13.0f, 51.0f, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1.0f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "crf250", ""},
    {"kx250f(2008)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.35f, 13.0f, 48.0f, {2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f, -1.0f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "kx250f", ""},
    {"rmz250(2008)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.21053f, 13.0f, 48.0f, {2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f, -1.0f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "rmz250", ""},
    {"yz250f(2008)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.35294f, 13.0f, 48.0f, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1.0f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "yz250f", ""},
    {"crf250(2007)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.16667f, 13.0f, 51.0f, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1.0f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "crf250", ""},
    {"kx250f(2007)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.35f, 13.0f, 48.0f, {2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f, -1.0f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "kx250f", ""},
    {"rmz250(2007)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.21053f, 13.0f, 48.0f, {2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f, -1.0f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "rmz250", ""},
    {"yz250f(2007)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.35294f, 13.0f, 48.0f, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1.0f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "yz250f", ""},
    {"yz250f_se(2006)", "250f", 4.24f, 0.703125f, 0.504375f, 4.6875f, 335.984f, 873.56f, 30.0f, 2217.5f, 4905.37f, 600.0f, 3.35294f, 13.0f, 48.0f, {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1.0f}, 0.00488281f, 7500.0f, 0.75f, 8000.0f, 12500.0f, "yz250f", "yz250f_se"},
    {"125sx", "125", 3.65375f, 0.739688f, 0.541875f, 4.6875f, 322.545f, 860.12f, 30.0f, 1814.32f, 4502.19f, 600.0f, 3.04348f, 13.0f, 50.0f, {2.46154f, 2.0f, 1.64706f, 1.4f, 1.21053f, 1.09091f}, 0.00488281f, 7500.0f, 0.75f, 9400.0f, 12000.0f, "125sx", ""},
    {"cr125", "125", 3.65375f, 0.739688f, 0.541875f, 4.6875f, 322.545f, 860.12f, 30.0f, 1814.32f, 4502.19f, 600.0f, 3.15f, 13.0f, 52.0f, {2.35714f, 1.86667f, 1.57895f, 1.29412f, 1.13333f, -1.0f}, 0.00488281f, 7500.0f, 0.75f, 9400.0f, 12000.0f, "cr125", ""},
    {"kx125", "125", 3.65375f, 0.739688f, 0.541875f, 4.6875f, 322.545f, 860.12f, 30.0f, 1814.32f, 4502.19f, 600.0f, 3.2f, 13.0f, 51.0f, {2.38462f, 1.85714f, 1.52941f, 1.29412f, 1.125f, 1.0f}, 0.00488281f, 7500.0f, 0.75f, 9400.0f, 12000.0f, "kx125", ""},
    {"rm125", "125", 3.65375f, 0.739688f, 0.541875f, 4.6875f, 322.545f, 860.12f, 30.0f, 1814.32f, 4502.19f, 600.0f, 3.36842f, 12.0f, 50.0f, {2.07143f, 1.6875f, 1.44444f, 1.2f, 1.05263f, 0.95f}, 0.00488281f, 7500.0f, 0.75f, 9400.0f, 12000.0f, "rm125", ""},
    {"yz125", "125", 3.65375f, 0.739688f, 0.541875f, 4.6875f, 322.545f, 860.12f, 30.0f, 1814.32f, 4502.19f, 600.0f, 3.36842f, 13.0f, 48.0f, {2.38462f, 1.93333f, 1.58824f, 1.35294f, 1.2f, 1.09524f}, 0.00488281f, 7500.0f, 0.75f, 9400.0f, 12000.0f, "yz125", ""},
    {"rs50cr", "50", 3.34125f, 0.739688f, 0.541875f, 4.6875f, 309.106f, 846.681f, 30.0f, 1814.32f, 4502.19f, 600.0f, 3.71429f, 12.0f, 55.0f, {3.09091f, 2.0f, 1.5f, 1.2f, 1.04545f, 0.956522f}, 0.00119358f, 1200.0f, 1.0f, 9400.0f, 12000.0f, "cr125", ""},
    {"rs50kx", "50", 3.34125f, 0.739688f, 0.541875f, 4.6875f, 309.106f, 846.681f, 30.0f, 1814.32f, 4502.19f, 600.0f, 3.71429f, 12.0f, 55.0f, {3.09091f, 2.0f, 1.5f, 1.2f, 1.04545f, 0.956522f}, 0.00119358f, 1200.0f, 1.0f, 9400.0f, 12000.0f, "kx125", ""},
    {"rs50rm", "50", 3.34125f, 0.739688f, 0.541875f, 4.6875f, 309.106f, 846.681f, 30.0f, 1814.32f, 4502.19f, 600.0f, 3.71429f, 12.0f, 55.0f, {3.09091f, 2.0f, 1.5f, 1.2f, 1.04545f, 0.956522f}, 0.00119358f, 1200.0f, 1.0f, 9400.0f, 12000.0f, "rm125", ""},
    {"rs50yz", "50", 3.34125f, 0.739688f, 0.541875f, 4.6875f, 309.106f, 846.681f, 30.0f, 1814.32f, 4502.19f, 600.0f, 3.71429f, 12.0f, 55.0f, {3.09091f, 2.0f, 1.5f, 1.2f, 1.04545f, 0.956522f}, 0.00119358f, 1200.0f, 1.0f, 9400.0f, 12000.0f, "yz125", ""},
};

// The stored order, which lookups scan.
const char *const STORED_ORDER[BIKE_MODEL_COUNT] = {
    "crf450(2013)", "kx450f(2013)", "rmz450(2013)", "yz450f(2013)", "450sxf(2013)", "350sxf(2013)",
    "crf450(2011)", "kx450f(2011)", "rmz450(2011)", "yz450f(2011)", "450sxf(2011)", "350sxf(2011)",
    "250sx(2012)", "cr250(2007)", "kx250(2006)", "rm250(2008)", "yz250(2012)",
    "crf250(2013)", "kx250f(2013)", "rmz250(2013)", "yz250f(2013)", "250sxf(2013)",
    "crf250(2009)", "kx250f(2009)", "rmz250(2009)", "yz250f(2009)", "250sxf(2009)",
    "crf250(2008)", "kx250f(2008)", "rmz250(2008)", "yz250f(2008)",
    "cr125", "kx125", "rm125", "yz125", "125sx",
    "crf250(2007)", "kx250f(2007)", "rmz250(2007)", "yz250f(2007)", "yz250f_se(2006)",
    "rs50cr", "rs50kx", "rs50rm", "rs50yz",
};

// --- [torque curves] -----------------------------------------------------
// Full-throttle curves per engine family, entry k at k * 500 rpm. Each has a
// flat low end, a peak, one zero entry and then falling negative values: the
// engine brakes above its last positive point, which acts as the rev limit.
const float OPEN_450[24] = {5, 5, 5, 5, 5, 8, 11, 14.1f, 22.2f, 22.5f, 25.8f, 29.3f, 30.2f, 30.7f,
                            31, 30.9f, 30.1f, 29.3f, 27.2f, 25.6f, 24.2f, 21.9f, 18.8f, 14.4f};
const float OPEN_250F[28] = {5, 5, 5, 5, 5, 6.4f, 7.9f, 9.4f, 10.8f, 11.5f, 12.49f, 13.62f, 16.13f, 17.79f,
                             18.25f, 18.55f, 18.68f, 18.65f, 17.99f, 17.52f, 16.96f, 16.23f, 16.17f,
                             15.47f, 15.01f, 13.55f, 12.62f, 12};
// 21 entries: the curve ends at 10000 rpm (entry 20), the zero falls at 10500 rpm and -10 at 11000
// rpm.
const float OPEN_250[21] = {5, 5, 5, 5, 7.5f, 12.5f, 17.507f, 20.5583f, 22.4528f, 21.8254f, 25.7354f,
                            28.0749f, 28.624f, 30.139f, 31.5877f, 32.8432f, 30.7905f, 27.8671f,
                            22.9926f, 17.0279f, 9.4013f};
// 26 entries: torque_fill gives this curve two zero entries (13000 and 13500 rpm) before the
// negative tail starts at -1.
const float OPEN_125[26] = {5, 5, 5, 5, 5, 6, 7.1f, 8.2f, 9.3f, 10.4f, 11.5546f, 10.7907f, 10.5042f,
                            12.1203f, 13.1303f, 13.6555f, 13.7868f, 14.2734f, 14.881f, 15.3693f,
                            15.8614f, 15.7063f, 15.6608f, 15.1626f, 13.6555f, 5.042f};
// 27 entries, last at 13000 rpm; its tail starts at -0.5 and falls by 0.5 every second entry.
const float OPEN_50[27] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1.1008f, 1.9099f, 1.7507f, 2.02f, 2.1008f,
                           2.3109f, 2.823f, 3.5838f, 4.1433f, 4.3123f, 3.729f, 3.6014f, 3.772f,
                           3.5623f, 2.6698f, 1.6807f, 0.808f};

// Closed throttle, four-strokes of 450 and 350 cc and the 250 two-strokes.
float closed_big(int k) {
    // Covers entries 0 to 21; the formula below continues the fall from -10 at entry 22.
    static const float head[22] = {2, 2, 1, 0, -1, -1.2f, -1.4f, -1.6f, -1.8f, -2, -2.25f, -2.5f,
                                   -2.75f, -3, -3.33f, -3.67f, -4, -5, -6, -7, -8, -9};
    // Entries 0 and 1 push forward and entry 3 is zero, so engine braking starts at 2000 rpm.
    if (k < 22) return head[k];
    // The integer division makes the tail fall 1 every two entries: k = 22 and 23 give -10, k = 24
    // gives -11, k = 49 gives -23.
    return -(float)(10 + (k - 22) / 2);
}
// Closed throttle, 250 four-strokes and 125 two-strokes.
float closed_small(int k) {
    // Much gentler than closed_big: it reaches zero at entry 3, then the tail below starts at -1.
    static const float head[4] = {2, 2, 1, 0};
    if (k < 4) return head[k];
    // Same paired fall: k = 4 and 5 give -1, k = 6 gives -2, k = 49 gives -23.
    return -(float)(1 + (k - 4) / 2);
}

// Writes every one of the TORQUE_POINTS entries of both tables. The closed table comes from
// closed_big or closed_small, and the open table from a stored curve head, then zero entries, then
// a tail that falls in linear steps. The id is needed only to recognise the 350s.
void torque_fill(BikeModel &m, const char *id, const char *engine_class) {
    // Only the first three characters are compared, so "350sxf(2013)" (class "250f") and
    // "350sxf(2011)" (class "450f") are both treated as 350s.
    bool is_350 = strncmp(id, "350", 3) == 0;
    bool is_50 = strcmp(engine_class, "50") == 0;
    for (int k = 0; k < TORQUE_POINTS; k++) {
        float c;
        // The 50s keep closed_big's first four entries (2, 2, 1, 0) and halve the rest, so k = 4
        // gives -0.5 rather than -1.
        if (is_50) c = k < 4 ? closed_big(k) : closed_big(k) * 0.5f;
        else if (is_350 || strcmp(engine_class, "450f") == 0 || strcmp(engine_class, "250") == 0) c = closed_big(k);
        else c = closed_small(k);
        // Each branch writes c before this store, so every entry is set.
        m.torque_closed[k] = c;
    }
    const float *head;
    int n;
    float first_negative, step;
    // With pair set, entries i and i+1 of the tail share a value, as in the closed tables.
    int pair = 0; // 1: the negative tail falls every second entry
    // Count of zero entries between the curve head and its negative tail.
    int zeros = 1;
    // n must equal the length of the chosen array; a larger n would read past it.
    if (is_50) {
        head = OPEN_50; n = 27; first_negative = -0.5f; step = -0.5f; pair = 1;
    } else if (is_350 || strcmp(engine_class, "450f") == 0) {
        head = OPEN_450; n = 24; first_negative = -10; step = -1;
    } else if (strcmp(engine_class, "250f") == 0) {
        head = OPEN_250F; n = 28; first_negative = -13.5f; step = -0.5f;
    } else if (strcmp(engine_class, "250") == 0) {
        head = OPEN_250; n = 21; first_negative = -10; step = -0.5f;
    } else {
        // The final branch catches every class not named above, which in this table means the
        // "125" rows.
        head = OPEN_125; n = 26; first_negative = -1; step = -1; pair = 1; zeros = 2;
    }
    // A 350 pulls like a smaller 450: the same curve, 85 % of the torque.
    float scale = is_350 ? 0.85f : 1.0f;
    // Example for a 450 (n = 24): entry 24 is 0, entry 25 is -10, entry 26 is -11, and entry 49 is
    // -34.
    for (int k = 0; k < TORQUE_POINTS; k++) {
        float v;
        // The 0.85 scale applies only to the curve head; the zero and the negative tail of a 350
        // are the same as a 450's.
        if (k < n) v = head[k] * scale;
        else if (k < n + zeros) v = 0;
        else {
            int i = k - n - zeros;
            // For a 125, entries 28 and 29 give -1 and entry 30 gives -2; for a 250f, entry 29
            // gives -13.5 and entry 30 gives -14.
            v = first_negative + step * (float)(pair ? i / 2 : i);
        }
        m.torque_open[k] = v;
    }
}

// --- [shared values and files] -------------------------------------------
void vec_set(float *v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// Builds one complete BikeModel from a row. Geometry, wheels, damping, the shared files and the
// rider pose are the same for every model. Masses, spring ranges, rebound, drivetrain and shift
// points come from the row, and the torque tables come from torque_fill.
void catalogue_fill(BikeModel &m, const CatalogueRow &r) {
    // Zeroing first means every field not written below is 0, and the file and text arrays end in
    // a terminator before snprintf fills them.
    memset(&m, 0, sizeof m);
    // snprintf cuts the id at BIKE_ID_SIZE - 1 characters; the longest id here, "yz250f_se(2006)",
    // has 15.
    snprintf(m.id, sizeof m.id, "%s", r.id);
    snprintf(m.engine_class, sizeof m.engine_class, "%s", r.engine_class);
    // The front tire's outer radius is ring + tube, about 1.167 ft, just above its 1.09 ft axle
    // height.
    vec_set(m.front_wheel.pos, 0, 1.09f, 1.11f);
    m.front_wheel.ring_radius = 0.8333333f;
    m.front_wheel.tube_radius = 0.3333333f;
    m.front_wheel.tire_mass = 0.40625f;
    m.front_wheel.hub_radius = 0.5f;
    m.front_wheel.hub_mass = 0.15625f;
    // The rear outer radius is 0.75 + 0.333, about 1.083 ft, with its axle at 1.04 ft and 6.0 ft
    // back, the bike's rear axle z.
    vec_set(m.rear_wheel.pos, 0, 1.04f, 6.0f);
    m.rear_wheel.ring_radius = 0.75f;
    m.rear_wheel.tube_radius = 0.3333333f;
    m.rear_wheel.tire_mass = 0.46875f;
    m.rear_wheel.hub_radius = 0.5f;
    m.rear_wheel.hub_mass = 0.3125f;
    vec_set(m.frame_pos, 0, 1.98f, 3.6f);
    m.frame_mass = r.frame_mass;
    // Side lengths of the box whose inertia stands in for the frame's.
    vec_set(m.frame_box, 0.8333333f, 1.6666666f, 1.6666666f);
    vec_set(m.fork_upper_pos, 0, 2.9f, 2.16f);
    vec_set(m.swingarm_pos, 0, 1.34f, 4.99f);
    vec_set(m.swingarm_pivot, 0, 1.58f, 4.17f);
    vec_set(m.fork_lower_pos, 0, 1.77f, 1.59f);
    m.fork_leg_spacing = 0.8333333f;
    m.fork_leg_length = 3.0f;
    m.fork_mass = r.fork_mass;
    m.fork_spring_min = r.fork_spring_min;
    m.fork_spring_max = r.fork_spring_max;
    m.fork_preload_min = 0.0f;
    m.fork_preload_max = 0.0833333f;
    m.fork_oil_min = 0.4166667f;
    m.fork_oil_max = 0.25f;
    // Fork and shock compression damping are the same for every model; only rebound varies by row.
    m.fork_compression = 60.0f;
    m.fork_rebound = r.fork_rebound;
    m.fork_travel = 1.0f;
    m.swingarm_side_mass = r.swingarm_side_mass;
    m.shock_spring_min = r.shock_spring_min;
    m.shock_spring_max = r.shock_spring_max;
    m.shock_preload_min = 0.0f;
    m.shock_preload_max = 0.0275f;
    m.shock_compression = 800.0f;
    m.shock_rebound = r.shock_rebound;
    m.swingarm_travel = 0.55f;
    m.shock_lever_top = 0.6153846f;
    m.shock_lever_bottom = 0.6153846f;
    m.primary_ratio = r.primary_ratio;
    m.front_sprocket = r.front_sprocket;
    m.rear_sprocket = r.rear_sprocket;
    // All BIKE_GEAR_SLOTS are copied, including the -1 entries that mark absent gears.
    for (int g = 0; g < BIKE_GEAR_SLOTS; g++) m.gear_ratio[g] = r.gear_ratio[g];
    m.engine_inertia = r.engine_inertia;
    m.clutch_stiffness = r.clutch_stiffness;
    m.clutch_damping = r.clutch_damping;
    // Run after the memset; it overwrites both torque arrays completely.
    torque_fill(m, r.id, r.engine_class);
    m.shift_down_rpm = r.shift_down_rpm;
    m.shift_up_rpm = r.shift_up_rpm;
    vec_set(m.rider_pos, 0, 4.5f, 4.12f);
    m.rider_mass = r.rider_mass;

    const char *p = r.prefix;
    // An empty texture prefix falls back to the model prefix.
    const char *tex = r.texture_prefix[0] ? r.texture_prefix : r.prefix;
    // f points at the rows of m.files, so f[FileX] is the 48-byte name slot for BikeFile index
    // FileX.
    char(*f)[BIKE_FILE_NAME_SIZE] = m.files;
    // All 23 BikeFile slots are written below. Only the frame, fork, swingarm and plate models and
    // the bike texture depend on the model; for example, "kx450f" gives "@kx450f_frame.jm".
    snprintf(f[FileFrameModel], BIKE_FILE_NAME_SIZE, "@%s_frame.jm", p);
    snprintf(f[FileFrameShape], BIKE_FILE_NAME_SIZE, "@generic_frame.shp");
    // For "yz250f_se(2006)" this gives "@yz250f_se.png" while its models stay "@yz250f_...".
    snprintf(f[FileBikeTexture], BIKE_FILE_NAME_SIZE, "@%s.png", tex);
    snprintf(f[FileForkUpperModel], BIKE_FILE_NAME_SIZE, "@%s_fork_upper.jm", p);
    snprintf(f[FileForkUpperShape], BIKE_FILE_NAME_SIZE, "@generic_fork_upper.shp");
    snprintf(f[FileForkLowerModel], BIKE_FILE_NAME_SIZE, "@%s_fork_lower.jm", p);
    snprintf(f[FileForkLowerShape], BIKE_FILE_NAME_SIZE, "@generic_fork_lower.shp");
    snprintf(f[FileSwingarmModel], BIKE_FILE_NAME_SIZE, "@%s_swingarm.jm", p);
    snprintf(f[FileSwingarmShape], BIKE_FILE_NAME_SIZE, "@generic_swingarm.shp");
    snprintf(f[FileFrontWheelModel], BIKE_FILE_NAME_SIZE, "@front_wheel.jm");
    snprintf(f[FileFrontWheelShape], BIKE_FILE_NAME_SIZE, "@front_wheel.shp");
    snprintf(f[FileRearWheelModel], BIKE_FILE_NAME_SIZE, "@rear_wheel.jm");
    snprintf(f[FileRearWheelShape], BIKE_FILE_NAME_SIZE, "@rear_wheel.shp");
    snprintf(f[FileWheelTexture], BIKE_FILE_NAME_SIZE, "@wheels.png");
    snprintf(f[FileRiderHeadModel], BIKE_FILE_NAME_SIZE, "@rider_head.jm");
    snprintf(f[FileRiderHeadTexture], BIKE_FILE_NAME_SIZE, "@rider_head.png");
    snprintf(f[FileRiderBodyModel], BIKE_FILE_NAME_SIZE, "@rider_body.jm");
    snprintf(f[FileRiderBodyFpModel], BIKE_FILE_NAME_SIZE, "@rider_body_fp.jm");
    snprintf(f[FileRiderShape], BIKE_FILE_NAME_SIZE, "@generic_rider.shp");
    snprintf(f[FileRiderBodyTexture], BIKE_FILE_NAME_SIZE, "@rider_body.png");
    snprintf(f[FileSidePlatesModel], BIKE_FILE_NAME_SIZE, "@%s_side_plates.jm", p);
    snprintf(f[FileFrontPlateModel], BIKE_FILE_NAME_SIZE, "@%s_front_plate.jm", p);
    snprintf(f[FileRiderPlateModel], BIKE_FILE_NAME_SIZE, "@rider_plate.jm");

    // The left and right points mirror each other in x, the axle direction; the other two
    // coordinates are shared.
    RiderGeometry &g = m.rider;
    vec_set(g.neck, 0, 0.808383f, -0.943369f);
    for (int s = 0; s < 2; s++) {
        // Slot 0 is the left side at negative x, and slot 1 the right at positive x.
        float side = s == 0 ? -1.0f : 1.0f; // left, then right
        vec_set(g.shoulder[s], side * 0.556f, 0.580375f, -0.654514f);
        vec_set(g.hip[s], side * 0.269f, -0.570887f, 0.670607f);
        vec_set(g.grip[s], side * 1.097f, 1.145f, 0.753f);
        vec_set(g.foot_peg[s], side * 0.6f, -0.557f, 0.584f);
    }
    g.upper_arm = 0.9f;
    g.forearm = 1.15f;
    g.thigh = 1.328f;
    g.shin = 1.701f;
    g.rest_pose_table = 0;
}

// The built table: models in stored order, plus the map from menu position, which is the ROWS
// index, to stored index.
struct Catalogue {
    BikeModel models[BIKE_MODEL_COUNT]; // stored order
    int menu[BIKE_MODEL_COUNT];         // menu position -> stored index
    bool built;
};

// Static storage starts zeroed, so built is false until catalogue() first runs.
Catalogue g_catalogue; // zero-initialised; filled on first use

// Builds the table on the first call and returns the same object afterwards. For each stored slot
// it searches ROWS for the matching id; ids are unique, so each slot is filled once. A stored id
// with no row would stay zeroed, and a row missing from STORED_ORDER would keep menu entry 0.
const Catalogue &catalogue() {
    Catalogue &c = g_catalogue;
    if (c.built) return c;
    for (int s = 0; s < BIKE_MODEL_COUNT; s++) {
        for (int r = 0; r < BIKE_MODEL_COUNT; r++) {
            // At 45 × 45 string compares this runs only once, on the first call.
            if (strcmp(ROWS[r].id, STORED_ORDER[s]) == 0) {
                catalogue_fill(c.models[s], ROWS[r]);
                // Example: ROWS[0] "450sxf(2013)" is stored at index 4, so menu[0] = 4.
                c.menu[r] = s;
            }
        }
    }
    // Set only after every slot is filled, so later calls see a complete table.
    c.built = true;
    return c;
}

} // namespace

// --- [lookups] -------------------------------------------------------------
const BikeModel *bike_catalogue() { return catalogue().models; }

// Maps a menu position to an index into bike_catalogue().
int bike_menu_index(int k) {
    // Out-of-range positions give stored index 0, "crf450(2013)", not an error.
    if (k < 0 || k >= BIKE_MODEL_COUNT) return 0;
    return catalogue().menu[k];
}

// A null id skips the loop and returns nullptr. Since ids are unique, the first exact match is the
// only one.
const BikeModel *bike_model_get(const char *id) {
    const BikeModel *m = bike_catalogue();
    for (int i = 0; id && i < BIKE_MODEL_COUNT; i++)
        if (strcmp(m[i].id, id) == 0) return &m[i];
    return nullptr;
}

// Always returns a model. It uses the exact match if there is one; otherwise it takes the first
// stored model whose id contains "125" or "250f", matched by id text rather than engine class.
const BikeModel &bike_model_lookup(const char *id, bool *fallback) {
    const BikeModel *m = bike_catalogue();
    if (fallback) *fallback = false;
    // A null id is searched as empty text, matches no id and so takes the "250f" fallback.
    if (!id) id = "";
    int found = -1;
    for (int i = 0; i < BIKE_MODEL_COUNT; i++)
        if (strcmp(m[i].id, id) == 0) found = i;
    // The scan runs to the end and keeps the last match, which with unique ids is the same as the
    // first.
    if (found >= 0) return m[found];
    // Unknown ids get a bike of a similar class rather than nothing: anything
    // naming a 125 gets the first 125, everything else the first 250 four-stroke.
    const char *pattern = strstr(id, "125") ? "125" : "250f";
    if (fallback) *fallback = true;
    for (int i = 0; i < BIKE_MODEL_COUNT; i++)
        if (strstr(m[i].id, pattern)) return m[i];
    // Reached only when no stored id contains the pattern.
    return m[0];
}

// Same result as bike_model_lookup; it adds a message when the fallback was taken.
const BikeModel &bike_model_find(const char *id) {
    bool fallback = false;
    const BikeModel &m = bike_model_lookup(id, &fallback);
    // %.20s cuts both ids to 20 characters in the message, and a null id prints as empty text.
    if (fallback) message_printf("bike info for '%.20s' not found using '%.20s' instead", id ? id : "", m.id);
    return m;
}
