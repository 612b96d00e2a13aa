// The rules of the game, headless: the game tick and the two random sources, the player,
// the floor field, collision, combos, the rules of one pass, recording and playback,
// headless games, the rules of a game's end, the sound of a game and the configuration
// file. Nothing here draws a screen, reads the keyboard or waits for the player.
//
// One game is one GAME record, owned by whoever plays it: the play loop owns the game on
// the screen, a verifier or renderer its own. The rules act on the GAME they are handed
// and on nothing else of a game, and a pass is handed its input as action bits.
#pragma once
#include <stdint.h>

struct REPLAY;
struct SAMPLE;
struct PACKFILE;
struct GAME;

// ---- Game tick and timers (tick.cpp) ----
extern volatile int tick_counter;
extern volatile int ticks_this_second;
extern volatile int ticks_last_second;
extern volatile int frames_this_second;
extern volatile int frames_last_second;

// Installs Allegro's timer and the 1000 ms and 20 ms callbacks. Returns -1.
int install_game_timers(void);
void on_second_timer(void);
void on_tick_timer(void);
// Ends a frame: waits until tick_counter is non-zero, asleep until the timer signals the
// tick, so a loop capped at 50 frames per second stays light on the CPU.
void wait_for_tick(void);
// Called once at the start of every wait_for_tick, when set: the shell keeps the window's
// picture up to date and answers its close button there.
extern void (*tick_wait_hook)(void);

// ---- The two random sources of a game (tick.cpp, crt_random.cpp) ----
// Decoration only (pitch, particles, shake, textures): never decides a game.
void seed_game_random(GAME *g, int seed);
int game_random(GAME *g);

// The generator that decides every game: the Microsoft C run-time's rand/srand, exactly,
// whatever the platform's own C library does. Replays store only the seed.
namespace crt {
void srand(GAME *g, unsigned int seed);
int rand(GAME *g);
}

// ---- Player record and movement (player.cpp) ----
enum {
  PLAYER_STANDING = 0,
  PLAYER_RISING = 1,
  PLAYER_FALLING = 2,   // falling after a jump
  PLAYER_DROPPING = 3   // falling without having jumped: walked off an edge or lost the floor
};

// Speed limit of vx and of downward vy, pixels per tick.
#define PLAYER_SPEED_LIMIT 12.2

// The player of a game. Positions are screen pixels (y downward, feet one pixel above the
// floor line when standing), speeds pixels per tick.
struct PLAYER {
  double x;
  double y;
  double vx;
  double vy;
  int floor;          // floor last stood on; 0 is the ground floor
  int combo_points;   // sum of the squares of finished combos
  int best_combo;
  int jump_state;     // PLAYER_*
  int jump_latch;     // 1 after a reset, -1 after a jump, 0 once jump is released (ReJump off)
  int anim_counter;
  int combo_timer;    // 0 when no combo runs, else ticks left (starts at 100)
  int combo_floors;
  int combo_jumps;
  int death_counter;  // 0 while alive; 1 on falling out, then +8 per tick up to 300
  int spinning;
  int spin_angle;     // 16.16 fixed point, 256 units per turn, kept within one turn
  int on_edge;        // 0, 1 only the left foot over the floor, 2 only the right foot
  int edge_timer;
  int shake;          // ticks of screen shake left
  int last_combo;
};

void reset_player(PLAYER *p);
// Once per pass before move_player: takes this pass's input (recorded, or played back in
// place of bits) into g->input, then applies steering and the jump. Returns -1 when the
// input was applied, 0 on the two lead-in passes of a replay, on which the player must not
// be moved either.
int update_player(GAME *g, int bits);
// Starts a jump when the player stands; -1 when it did.
int start_jump(PLAYER *p);
void play_jump_sound(GAME *g);
void move_player(PLAYER *p);
// Per-tick counters: combo text animation, death counter, edge timer, animation.
void tick_effects(GAME *g);

// ---- Floor field (floor_field.cpp) ----
enum { FLOOR_ROWS = 32 };
// find_floor leaves the caller's line untouched when there is no floor; callers preset it
// to this value, which no row produces.
enum { NO_FLOOR_LINE = -100000 };

struct FLOOR_ROW {
  int kind;    // 0 holds a floor, -1 empty
  int left;    // first column (16 pixels each)
  int right;   // last column, inclusive
  int serial;  // order of generation, 1 for the ground floor; 0 never generated
  int label;   // floor number on a sign (every tenth floor), else 0
  int style;   // graphics style 0..10
};

struct FLOOR_FIELD {
  FLOOR_ROW rows[FLOOR_ROWS];  // 0 at the bottom of the screen, 31 above its top
  int scroll;                  // pixels scrolled up since the game began
};

void init_floor_field(FLOOR_FIELD *f);
// Shifts the rows down by one and generates the new top row (draws from g's crt).
void add_floor_row(GAME *g, FLOOR_FIELD *f);
// Serial of the row at screen height y, 0 outside -33..478.
int row_serial_at(const FLOOR_FIELD *f, int y);
// Floor line and pixel extent of the row at height y; outputs untouched when none.
void find_floor(const FLOOR_FIELD *f, int y, int *line, int *left_px, int *right_px);

// ---- Collision and landing (collision.cpp) ----
int segments_intersect(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                       int *ix, int *iy);
void land_player(GAME *g, int prev_x, int prev_y);
// Called with the player's y lowered by 64 and prev_y - 64, so the feet stand for the head.
void bump_head(GAME *g, int prev_x, int prev_y);

// ---- Combos, rewards and particles (combo.cpp, particles.cpp) ----
enum { MAX_PARTICLES = 512 };

struct PARTICLE {
  int life;   // 255 when born, -1 per tick; slot free at 0
  int x, y;   // 16.16 fixed point pixels
  int vx, vy; // 16.16 fixed point pixels per tick
  int frame;  // 0..7
};

// Rating 0..9 of a combo of that many floors.
int combo_rating(int floors);
void combo_reward(GAME *g, int floors);
void animate_combo_text(GAME *g);
// Combo countdown, and the floor and combo bookkeeping when the player stands.
void update_combo(GAME *g);

int add_particle(GAME *g, int x, int y);
void update_particle(GAME *g, PARTICLE *p);
void clear_particles(PARTICLE *list);

// ---- One game: the record and its loop state (play_rules.cpp) ----
// The loop state of one game.
struct PLAY_STATE {
  int keep_playing;     // -1 while the loop runs
  int quit_requested;   // the loop was left by quitting: no end-of-game steps
  int speed_level;      // -1 before the automatic scroll, then 0..5
  int hurry_count;
  int pass_count;
  int next_milestone;
  int splat_counter;
  int gameover_played;
  int shake_offset;     // 0..7
  int debug_latch;
  int let_go;           // -1 once no control has been held since the fall
  int result;
};

// Input bits of one pass beyond the controls' CTRL_LEFT, CTRL_RIGHT and CTRL_JUMP (and the
// rest of the controls' state byte, which the log masks): fun mode's keys, which the loop
// reads with the controls. PASS_REWARD_KEYS + i holds reward key i (the keys 1 to 9 and 0);
// PASS_FOOT_PATHS keeps the collision's foot paths for the play screen to show.
enum { PASS_REWARD_KEYS = 1 << 16, PASS_FOOT_PATHS = 1 << 26 };
#define PASS_REWARD_KEY(i) (PASS_REWARD_KEYS << (i))

// The floor line and the two foot paths that the last landing check looked at (fun mode).
struct FOOT_PATHS {
  int shown;  // -1 when the pass kept them
  int floor_line, left_px, right_px, xi, yi, prev_x, prev_y;
};

// Everything one game's rules read and write. A GAME is a plain value: copying one copies
// the game (its log aside, which it points at), and two never share anything.
struct GAME {
  PLAYER player;
  FLOOR_FIELD floor_field;
  PARTICLE particles[MAX_PARTICLES];
  PLAY_STATE play_state;

  // The rating picture of the last finished combo.
  int combo_text_timer;   // ticks left to show it; 0 hidden
  int combo_text_scale;   // 16.16 zoom
  int combo_text_rating;  // 0..9, the rating shown

  int run_ticks;       // ticks since the automatic scroll started
  int clock_ticks;     // the on-screen clock
  int hurry_banner_y;  // 480 when hidden
  int scroll_amount;   // pixels scrolled in the last pass
  // Passes in the running second, as the animations count them: the play loop keeps it in
  // step with the one-second timer, a headless game counts on.
  int second_ticks;

  // ReJump in force (non-zero on): from the options for a live game, from the replay while
  // watching.
  int rejump;
  // -1 while a recorded game plays a seed given by the score server (the play screen marks
  // it), else 0.
  int ranked_game;

  // Recording and playback. While recording, log is the replay being written (replay the
  // same); while playing back, replay is the replay read (never written) and log is null.
  int recording;        // 1 while a game is recorded, 0 while a replay plays
  REPLAY *log;
  const REPLAY *replay;
  int replay_pos;       // index of the log entry being written, or one past the entry read
  int replay_taken;     // passes of the entry being read already played back
  int replay_lead_in;   // lead-in passes of a replay still to run (2 after set-up)
  // -1 once playback found input in the log for a player who had already fallen out, which
  // no recorded game has: the rest of the log is not played. 0 after set-up.
  int replay_overrun;
  // Viewer speed-ups while watching: every 4th / every 32nd pass drawn. 0 outside replays.
  int replay_fast;
  int replay_skip;
  int input;            // the input bits the last pass played

  // 0 leaves out everything that only decorates a game (particles, sounds, the combo text,
  // the shake and every game_random draw for them), for verifying replays at speed; -1
  // draws them. The rules and everything they decide are the same either way.
  int rules_decoration;
  // 0 keeps the rules from writing to the log and the state channel; -1 for the game the
  // player sees.
  int rules_logging;
  // The sound effects of this game go to these when set (a renderer's mixer), else to the
  // content's players.
  const struct GAME_SOUND *sound;
  // The figure and sounds this game shows when set (a render's own character, loaded for
  // it), else the loaded current_character.
  const struct CHARACTER *character;

  FOOT_PATHS foot_paths;
  int last_pan;  // pan of the last sound placed by the player's position (fun mode)

  // The two random sources.
  uint32_t crt_state;
  double random_state;
};

// Where a game's sound effects go instead of the speakers (the renderer's mixer).
struct GAME_SOUND {
  int (*play)(void *context, const SAMPLE *s, int vol, int pan, int freq, int loop);
  void (*stop)(void *context, const SAMPLE *s);
  void (*adjust)(void *context, const SAMPLE *s, int vol, int pan, int freq, int loop);
  void *context;
};

// A fresh game: nothing set up yet, crt at its C run-time start (seed 1), decoration on,
// logging off, no log.
void init_game(GAME *g);

// Set-up of a game that plays back r (which stays the caller's and is only read): seeds
// game_random from g's crt, seeds crt with r's seed, builds the first 30 rows, resets the
// player, hides the combo text and the banner, clears the particles.
void new_replay_game(GAME *g, const REPLAY *r);
// Set-up of a game recorded into log (the caller's, empty, with room for
// REPLAY_RECORD_ENTRIES; the rules grow it as the game needs): the same, with the given
// seed and ReJump written into log.
void new_recorded_game(GAME *g, REPLAY *log, int seed, int rejump_setting);
// The live game's set-up: as new_recorded_game with a fresh seed from g's crt, or with
// ranked_seed (the score server's) when that is not negative; the fresh draw happens then
// too, so that what follows a ranked game draws as it would after any other.
void new_live_game(GAME *g, REPLAY *log, int ranked_seed, int rejump_setting);
// The set-up of a game's loop: scroll, clocks and speed-ups to 0, the loop state reset,
// then one tick_effects. After the new_*_game call, before the first pass.
void start_play_rules(GAME *g);
// One pass of the rules with this pass's input bits (CTRL_* and PASS_* bits); a replay
// playing back takes its input from the log instead and ignores bits but the PASS_* ones.
// Everything of a pass but the screenshot key, the pause, exit and viewer keys and drawing.
void play_pass(GAME *g, int bits);
// Moves the hurry-up banner up by one step while it is on its way.
void move_hurry_banner(GAME *g);
// The fall's splat: counts on after the player fell out, then plays the splat and starts
// the screen shake. Runs in every pass, and on in the frames of the initials entry.
void splat_countdown(GAME *g);
// Pixels the view is pushed up in a pass for a player this high on the screen.
int push_up_amount(double y);
// Score of the game: 10 x floor + combo points.
int current_score(const GAME *g);

// End of a recorded game: fills its log's header (score, floor, combo, rejump, name) and
// saves it to path with the entries written so far and the end marker, date stamped.
// True when saved.
bool save_recorded_game(GAME *g, const char *path, const char *name);

// ---- Recording and playback (recording.cpp) ----
// The recording or playback step at the start of a pass: g->input from bits, appended to
// the log while recording, or from the log while playing back.
void replay_input_step(GAME *g, int bits);

// ---- The rules of a game's end (end_rules.cpp) ----
struct HISCORE_ENTRY;

// Where every finished game is kept until the next one ends.
#define LAST_GAME_PATH "replays/last_game.kvl"

// replay_checksum of the last game as saved to LAST_GAME_PATH, 0 when that save failed.
extern int last_game_checksum;
// 1 after a game at fun level 1 that ended on FUN_MODE_FLOOR, else 0.
extern int fun_hint;

// Fills g's log's header from the finished game and saves it as the last game (named
// "FUNMODE" in fun mode), then sets last_game_checksum (see above) and fun_hint.
// Returns -1, or 0 when the file could not be written.
int save_last_game(GAME *g);
// The highscore row of the finished game, named "..." until initials are entered.
void finished_game_entry(const GAME *g, HISCORE_ENTRY *e);
// Which tables e earns a place in: a sum of QUALIFIES_SCORE, _FLOOR and _COMBO.
enum { QUALIFIES_SCORE = 1, QUALIFIES_FLOOR = 2, QUALIFIES_COMBO = 4 };
int qualifying_tables(const HISCORE_ENTRY *e);
// Inserts e into every table that `tables` names and sorts them.
void store_highscore(const HISCORE_ENTRY *e, int tables);
// The banner over the initials panel: "SCORE ", " FLOOR ", " COMBO" for each table.
void highscore_banner(int tables, char *out, int size);
// The start-floor limit after a game that reached `floor` with the limit at `limit`:
// one start floor per hundred floors, up to 9; a limit of 9 stays.
int raised_start_floor_limit(int floor, int limit);
// Raises game_options.start_floor_limit for a game that reached `floor`, and writes the
// configuration at once when it rose. -1 when it rose.
int unlock_start_floor(int floor);

// ---- Sound of a game (sound_play.cpp; the music and the menus' sounds in music.cpp) ----
// One sample of g (null: of no game) started, stopped or changed through g's sound hooks
// when it has them, else through the content module's (the sound card's).
int game_sample_play(const GAME *g, const SAMPLE *s, int vol, int pan, int freq, int loop);
void game_sample_stop(const GAME *g, const SAMPLE *s);
void game_sample_adjust(const GAME *g, const SAMPLE *s, int vol, int pan, int freq, int loop);
// The character g shows: its own when set, else current_character (also for a null g).
const struct CHARACTER *game_character(const GAME *g);
// Plays one sound effect of g at the options' sound volume. vary_pitch draws one
// game_random number even when nothing is heard, so decoration stays the same with sound
// off. pan_by_player places the sound by g's player's x.
void play_sound(GAME *g, SAMPLE *s, int vary_pitch, int pan_by_player);
// A sound effect of no game (the menus'): the options' sound volume, centred, as recorded.
void play_menu_sound(SAMPLE *s);
// Stops a sound effect of g.
void stop_sound(GAME *g, SAMPLE *s);
// Music of a game: the character's sample, else its MIDI, else bg_beat (music volume).
void start_play_music(const GAME *g);
void stop_play_music(const GAME *g);
// Re-applies the music volume to bg_beat; called every play tick.
void adjust_play_music(const GAME *g);

// ---- Headless games (replay_run.cpp): the replay tool, the tests and the benchmark ----
// The values a pass leaves behind, as the replay tool traces them.
struct PASS_SNAPSHOT {
  int pass;  // counted from 1
  double x, y, vx, vy;
  int jump_state, floor, scroll, combo_timer, combo_floors, combo_points, best_combo,
      death_counter;
};
// Called after every pass of a headless game, with the game.
typedef void (*PASS_OBSERVER)(const GAME *g, const PASS_SNAPSHOT *s, void *context);

struct GAME_OUTCOME {
  int passes;
  int score;     // 10 x floor + combo points
  int floor;
  int combo;     // best combo
  int finished;  // -1 when the game ended as a played game ends, 0 when it was cut off
  int overrun;   // -1 when it was cut off because the log went on after the fall
};

// Passes a replay may run on after its input ran out while its player still stands.
enum { REPLAY_IDLE_LIMIT = 100000 };

void take_snapshot(const GAME *g, PASS_SNAPSHOT *s, int pass);
// True once a game playing back has nothing left to play: its log is used up (or cut off
// as an overrun) and its player has fallen out. The viewer and the renderer end there.
bool replay_played_out(const GAME *g);
// Plays r in g (set up here; g's crt and decoration as the caller left them) through the
// rules exactly as watching it does, until the end of the first pass after which its log
// is used up while the player has fallen out (finished). A replay cannot need more: it is
// cut off (not finished) on the pass that finds input for a player who has fallen out
// (overrun), or REPLAY_IDLE_LIMIT passes after the log ran out with the player still in the
// game. r is only read.
void simulate_replay(GAME *g, const REPLAY *r, GAME_OUTCOME *out, PASS_OBSERVER observer,
                     void *context);
// The one verdict on a replay, which the game, the online client, the renderer, the replay
// tool and the score server all give: plays it in a game of its own without decoration and
// compares with its header. True when the game finished as a played game ends with the
// score, floor and best combo its header claims. Safe on any thread.
bool verify_replay(const REPLAY *r, GAME_OUTCOME *out);

// One step of an input script: hold these action bits (CTRL_LEFT, CTRL_RIGHT, CTRL_JUMP)
// for this many passes.
struct INPUT_STEP {
  int ticks;
  int bits;
};
// Records a game into log (as new_recorded_game) as a live game is recorded: the script's
// bits are handed to the passes; then nothing until the player has fallen out, then jump
// once the death counter has passed 250, which ends the game. finished is 0 when the
// player had not fallen out REPLAY_IDLE_LIMIT passes after the script.
void record_scripted_game(GAME *g, REPLAY *log, int seed, int rejump_setting,
                          const INPUT_STEP *steps, int count, GAME_OUTCOME *out,
                          PASS_OBSERVER observer, void *context);

// ---- Ghosts (ghost.cpp) ----
// Where a ghost's player stands, in its run's own shaft: y counts from the bottom of the
// first screen (y - scroll), so the same spot of the shaft has the same y in every game of
// that seed, whatever either view has scrolled.
struct GHOST_POSE {
  int x, y;
  double vx, vy;
  int jump_state, on_edge, spinning, anim_counter, spin_angle;
  int floor;
  int death_counter;
};

// A recorded run beside the live game, played in a GAME of its own.
struct GHOST {
  int active;   // -1 while a ghost climbs beside the game
  char name[33];
  int seed, rejump;
  int score, floor, combo;  // as the run's header gives them
  REPLAY *run;  // the ghost's own copy of the run
  GAME game;
  int pass;     // passes of the live game stepped since the ghost (re)started
  int fell;     // the pass on which its player fell out, -1 while it has not
  GHOST_POSE fell_pose;  // where it fell
};

// The ghost of the game being played (inactive when none).
extern GHOST current_ghost;

// Sets g up to play run (which it takes over and destroys when stopped) beside the next
// live game. false, with g stopped, when there is no run or it has nothing to play.
bool start_ghost(GHOST *g, REPLAY *run);
// Back to the start of its run, for another game against it.
void restart_ghost(GHOST *g);
// One pass of the live game: one pass of the ghost's game, until its run is played out.
void step_ghost(GHOST *g);
// Where the ghost stands now, or where it fell once it has. false when g is inactive.
bool ghost_pose(const GHOST *g, GHOST_POSE *out);
void stop_ghost(GHOST *g);
// The after-game line of a race against g by a game that ended on score and floor: "You
// beat NAME by 340 points, 12 floors higher", "NAME stays ahead by 50 points, you 3 floors
// lower", or level.
void ghost_race_text(const GHOST *g, int score, int floor, char *out, int size);

// ---- Configuration file "vantrel.cfg" (config.cpp) ----
// The options, the three highscore tables, the player's bindings and the last player name.
struct GAME_OPTIONS;
extern char last_player_name[64];
int options_checksum(const GAME_OPTIONS *o);
void read_options(GAME_OPTIONS *o, PACKFILE *f);
void write_options(GAME_OPTIONS *o, PACKFILE *f);
void load_config(void);
// Only the options of "vantrel.cfg", as load_config reads them, into o (the defaults when
// the file is missing or damaged); for tools that show a game as the player set it up.
void load_saved_options(GAME_OPTIONS *o);
void save_config(void);
