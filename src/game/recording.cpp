// Recording and playback: the one point where a pass takes its input, either live from the
// controls and appended to current_replay's run-length log, or read back from it.
#include "game/game.h"

#include "input/input.h"
#include "replay/replay.h"

int recording = 0;
int replay_pos = 0;
int replay_fast = 0;
int replay_skip = 0;
int replay_lead_in = 0;
int replay_overrun = 0;

// The end marker after the current run, written again on every pass once the game is over.
static void close_log(REPLAY_ENTRY *e)
{
  e[replay_pos + 1].bits = REPLAY_END;
  e[replay_pos + 1].run = 0;
  e[replay_pos + 2].bits = 0;
  e[replay_pos + 2].run = 0;
}

static void record_input(CONTROLS *c, REPLAY *r)
{
  poll_controls(c, 0);
  if (!r)
    return;
  REPLAY_ENTRY *e = r->entries;
  if (current_player->death_counter != 0 || (e[replay_pos].bits & REPLAY_END)) {
    close_log(e);
    return;
  }
  // Only left, right and jump shape a game. The pad's back action shares its bit with the
  // end marker: recorded, a press of B that the exit question then resumed would end the
  // log there.
  uint8_t in = (uint8_t)(c->state & (CTRL_LEFT | CTRL_RIGHT | CTRL_JUMP));
  // A run never grows past the pass limit: an input held longer (more than eleven days)
  // goes on in a new entry of the same bits, which plays back exactly the same, instead of
  // overflowing its counter.
  if (in == e[replay_pos].bits && e[replay_pos].run < REPLAY_PASS_LIMIT) {
    e[replay_pos].run += 1;
    return;
  }
  // A long game may change its input more often than the log first had room for: the log
  // grows. Without memory the log is closed instead, so that nothing is ever written past
  // it.
  // Nor does the log grow past what a game can make (and a file may hold): a game that
  // long is closed there like one without memory.
  int room = r->capacity < 32 ? 64 : r->capacity > REPLAY_MAX_ENTRIES / 2 ? REPLAY_MAX_ENTRIES
                                                                          : r->capacity * 2;
  if (replay_pos + 3 >= REPLAY_MAX_ENTRIES ||
      (replay_pos + 1 >= r->capacity && !grow_replay(r, room))) {
    close_log(e);
    return;
  }
  e = r->entries;
  replay_pos += 1;
  e[replay_pos].bits = in;
  e[replay_pos].run = 0;
}

static void play_back_input(CONTROLS *c, REPLAY *r)
{
  int k = replay_pos - 1;
  // The recorder closes the log on the pass after the fall, so a recorded log has nothing
  // but its end marker, one pass long, left once the player has fallen out. Input beyond
  // that was never recorded by the game: the log counts as used up there, and
  // replay_overrun says so.
  if (r && k >= 0 && k < r->count && current_player->death_counter != 0 &&
      !(k == r->count - 1 && (r->entries[k].bits & REPLAY_END) && r->entries[k].run <= 0)) {
    replay_overrun = -1;
    replay_pos = r->count + 1;
    k = r->count;
  }
  if (k < 0) {
    replay_pos = 1;
    c->state = 0;
  } else if (r && k < r->count && k < r->capacity + REPLAY_HEADROOM) {
    REPLAY_ENTRY *e = &r->entries[k];
    c->state = e->bits;
    if (e->run <= 0)
      replay_pos += 1;
    else
      e->run -= 1;
  } else {
    c->state = 0;
  }
}

void replay_input_step(CONTROLS *c)
{
  if (recording)
    record_input(c, current_replay);
  else
    play_back_input(c, current_replay);
}
