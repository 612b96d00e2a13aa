# The rules themselves are headless (VANTREL_RULES_SOURCES); the tick's timers, the music
# and the configuration file (Allegro's packed files) are not.
list(APPEND VANTREL_RULES_SOURCES
  src/game/game_random.cpp
  src/game/crt_random.cpp
  src/game/player.cpp
  src/game/floor_field.cpp
  src/game/collision.cpp
  src/game/combo.cpp
  src/game/particles.cpp
  src/game/recording.cpp
  src/game/play_rules.cpp
  src/game/end_rules.cpp
  src/game/sound_play.cpp
  src/game/replay_run.cpp
  src/game/ghost.cpp
)
list(APPEND VANTREL_SOURCES
  src/game/tick.cpp
  src/game/music.cpp
  src/game/config.cpp
)
