// Recording and playback: the one point where a pass takes its input, either the bits the
// caller handed in, appended to the game's run-length log, or read back from the replay it
// plays through a cursor that leaves the replay as it was.
#include "game/game.h"

#include "input/input.h"
#include "replay/replay.h"

// The end marker after the current run, written again on every pass once the game is over.
static void close_log(GAME *g, REPLAY_ENTRY *e)
{
  e[g->replay_pos + 1].bits = REPLAY_END;
  e[g->replay_pos + 1].run = 0;
  e[g->replay_pos + 2].bits = 0;
  e[g->replay_pos + 2].run = 0;
}

static void record_input(GAME *g, REPLAY *r)
{
  if (!r)
    return;
  REPLAY_ENTRY *e = r->entries;
  if (g->player.death_counter != 0 || (e[g->replay_pos].bits & REPLAY_END)) {
    close_log(g, e);
    return;
  }
  // Only left, right and jump shape a game. The pad's back action shares its bit with the
  // end marker: recorded, a press of B that the exit question then resumed would end the
  // log there.
  uint8_t in = (uint8_t)(g->input & (CTRL_LEFT | CTRL_RIGHT | CTRL_JUMP));
  // A run never grows past the pass limit: an input held longer (more than eleven days)
  // goes on in a new entry of the same bits, which plays back exactly the same, instead of
  // overflowing its counter.
  if (in == e[g->replay_pos].bits && e[g->replay_pos].run < REPLAY_PASS_LIMIT) {
    e[g->replay_pos].run += 1;
    return;
  }
  // A long game may change its input more often than the log first had room for: the log
  // grows. Without memory the log is closed instead, so that nothing is ever written past
  // it.
  // Nor does the log grow past what a game can make (and a file may hold): a game that
  // long is closed there like one without memory.
  int room = r->capacity < 32 ? 64 : r->capacity > REPLAY_MAX_ENTRIES / 2 ? REPLAY_MAX_ENTRIES
                                                                          : r->capacity * 2;
  if (g->replay_pos + 3 >= REPLAY_MAX_ENTRIES ||
      (g->replay_pos + 1 >= r->capacity && !grow_replay(r, room))) {
    close_log(g, e);
    return;
  }
  e = r->entries;
  g->replay_pos += 1;
  e[g->replay_pos].bits = in;
  e[g->replay_pos].run = 0;
}

// The cursor: entry replay_pos - 1 is being played, replay_taken of its further passes are
// behind it. An entry of run n plays n + 1 passes.
static int play_back_input(GAME *g, const REPLAY *r)
{
  int k = g->replay_pos - 1;
  // The recorder closes the log on the pass after the fall, so a recorded log has nothing
  // but its end marker, one pass long, left once the player has fallen out. Input beyond
  // that was never recorded by the game: the log counts as used up there, and
  // replay_overrun says so.
  if (r && k >= 0 && k < r->count && g->player.death_counter != 0 &&
      !(k == r->count - 1 && (r->entries[k].bits & REPLAY_END) &&
        r->entries[k].run - g->replay_taken <= 0)) {
    g->replay_overrun = -1;
    g->replay_pos = r->count + 1;
    g->replay_taken = 0;
    k = r->count;
  }
  if (k < 0) {
    g->replay_pos = 1;
    return 0;
  }
  if (r && k < r->count && k < r->capacity + REPLAY_HEADROOM) {
    const REPLAY_ENTRY *e = &r->entries[k];
    if (e->run - g->replay_taken <= 0) {
      g->replay_pos += 1;
      g->replay_taken = 0;
    } else {
      g->replay_taken += 1;
    }
    return e->bits;
  }
  return 0;
}

void replay_input_step(GAME *g, int bits)
{
  if (g->recording) {
    g->input = bits;
    record_input(g, g->log);
  } else {
    // Playback keeps only the loop's own keys of what was handed in.
    g->input = (bits & ~0xFF) | play_back_input(g, g->replay);
  }
}
