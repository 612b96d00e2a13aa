// A reckless climbing player for headless games: it runs from wall to wall and jumps on
// every other pass, which lands it on floors at all heights, builds combos, bumps its head
// and sooner or later loses it. After falling out it presses jump to end the game. It reads
// the player as a person reads the screen and answers with action bits.
#pragma once
#include "game/game.h"
#include "ui/ui.h"

struct CLIMBER {
  int direction;  // CTRL_LEFT or CTRL_RIGHT
  int pass;
  int turn_left_at, turn_right_at;  // varied per game so that games differ
};

inline void climber_start(CLIMBER *bot, int variant)
{
  bot->direction = CTRL_RIGHT;
  bot->pass = 0;
  bot->turn_left_at = 530 - 7 * (variant % 5);
  bot->turn_right_at = 110 + 9 * (variant % 4);
}

inline int climber_keys(CLIMBER *bot, const GAME *g)
{
  const PLAYER *p = &g->player;
  if (p->death_counter)
    return p->death_counter > 250 ? CTRL_JUMP : 0;
  if (p->x > bot->turn_left_at)
    bot->direction = CTRL_LEFT;
  if (p->x < bot->turn_right_at)
    bot->direction = CTRL_RIGHT;
  bot->pass++;
  return bot->direction | ((bot->pass & 1) ? CTRL_JUMP : 0);
}
