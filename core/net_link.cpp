// The loop's network seams on the run's client session (GameNet, the hooks'
// context). One client step runs in every simulation step, before the race
// step (also while no race runs yet, so the session can connect and load the
// server's race); the race's own network hook is therefore left empty, or
// the session would step twice in the steps where the race runs.
#include "core/net_link.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "bike/catalogue.h"
#include "bike/setup.h"
#include "core/cmdline.h"
#include "core/game.h"
#include "core/race_link.h"
#include "files/log.h"
#include "net/game.h"
#include "race/race.h"

namespace {

// The player's choices as the client info text carries them.
RiderInfo player_info() {
    const RiderSetup &s = rider_setup();
    RiderInfo p;
    memset(&p, 0, sizeof p);
    snprintf(p.bike, sizeof p.bike, "%s", bike_catalogue()[bike_menu_index(s.bike)].id);
    snprintf(p.rider_texture, sizeof p.rider_texture, "%s", setup_texture(s, SETUP_RIDER_TEXTURE));
    snprintf(p.helmet_texture, sizeof p.helmet_texture, "%s", setup_texture(s, SETUP_HEAD_TEXTURE));
    snprintf(p.bike_texture, sizeof p.bike_texture, "%s", setup_texture(s, SETUP_BIKE_TEXTURE));
    snprintf(p.wheel_texture, sizeof p.wheel_texture, "%s", setup_texture(s, SETUP_WHEEL_TEXTURE));
    snprintf(p.number, sizeof p.number, "%s", s.number);
    snprintf(p.name, sizeof p.name, "%s", s.name);
    return p;
}

// Binds the session to the game's race and demos once; false without a
// socket layer. address may be null (bound only).
bool bind_session(GameNet &n, const char *address, const char *password) {
    if (!n.have_io || !n.race) return false;
    if (!n.bound) {
        RaceSession &r = game_race(*n.race, n.cmd);
        double lag = n.cmd ? n.cmd->fake_lag : 0, loss = n.cmd ? n.cmd->fake_loss : 0;
        net_game_begin(n.client, r, &n.race->demo, n.io, player_info(), address, password, lag * 1000.0, loss);
        memset(&r.hooks.net, 0, sizeof r.hooks.net); // the loop steps the session itself
        n.bound = true;
    } else if (address && address[0]) {
        n.client.race.player = player_info();
        client_request(n.client.session, address, password);
    }
    return true;
}

// What the loop reads of the session: the connection, the two step counts
// its frame advance compares, and whether the local rider rides the race.
void readings(GameNet &n, GameRun &g) {
    const ClientSession &c = n.client.session;
    g.online = client_connected(c);
    int server = client_server_tick(c);
    g.server_step = g.online ? server : 0;
    // Before the server's clock runs there is nothing to catch up: the
    // local count sits one behind, which leaves the advance unscaled.
    g.local_step = g.online && server > 0 ? n.race->race.tick : g.server_step - 1;
    // Up to the gate drop nobody is riding yet, so a lagging client may
    // hurry; once the race runs it catches up gently.
    g.catchup_threshold = c.start_tick;
    g.has_race_slot = g.online && c.slot != NET_NO_SLOT && c.race_entry != NET_NO_SLOT;
}

void link_network_step(void *ctx, GameRun &g) {
    GameNet &n = *(GameNet *)ctx;
    n.cmd = g.cmd;
    if (n.connect_taken != &g) {
        n.connect_taken = &g;
        if (g.cmd && g.cmd->connect && g.cmd->connect[0] && !bind_session(n, g.cmd->connect, g.cmd->password))
            log_printf("No network for --connect %s\n", g.cmd->connect);
    }
    if (!n.bound) return;
    client_race_step(n.client.race);
    readings(n, g);
}

void link_net_leave(void *ctx, GameRun &g) {
    GameNet &n = *(GameNet *)ctx;
    if (n.bound) net_game_leave(n.client);
    g.online = false;
    g.has_race_slot = false;
    g.server_step = g.local_step = 0;
}

bool word_is(const char *text, const char *word, const char **rest) {
    size_t n = strlen(word);
    if (strncmp(text, word, n) != 0 || (text[n] && !isspace((unsigned char)text[n]))) return false;
    *rest = text + n;
    return true;
}

} // namespace

void net_link_hooks(GameHooks &h, GameNet &n, GameRace &race, const NetIo &io) {
    n.io = io;
    n.have_io = true;
    n.race = &race;
    h.net.ctx = &n;
    h.net.step = link_network_step;
    h.net.leave = link_net_leave;
}

void net_link_connect(GameNet &n, GameRun &g, const char *address, const char *password) {
    n.connect_taken = &g;
    n.cmd = g.cmd;
    if (!bind_session(n, address, password)) message("Can't create socket\n");
}

bool net_link_console_line(GameNet &n, const char *line) {
    if (!line) return false;
    if (line[0] == '/' || line[0] == '\\') {
        const char *text = line + 1, *rest = nullptr;
        while (isspace((unsigned char)*text)) text++;
        if (!word_is(text, "sendfile", &rest)) return false;
        if (bind_session(n, nullptr, nullptr)) client_send_file(n.client.session, rest);
        else message("Not connected to server");
        return true;
    }
    if (!bind_session(n, nullptr, nullptr)) {
        message("Not connected to server");
        return true;
    }
    // The session refuses a line too soon after the previous one and keeps
    // the time of every line it takes.
    ClientSession &c = n.client.session;
    double before = c.last_chat;
    client_chat(c, line);
    return c.last_chat != before;
}
