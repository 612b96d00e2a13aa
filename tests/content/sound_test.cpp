/*
 * Checks which sound is played, with what volume, pan and pitch, and how the global sound_set is
 * filled. The play tests put recorders in place of content_play_sample and content_play_midi and
 * compare what play_sound and start_play_music asked for. The loading tests build a scratch folder
 * of WAV files or a packed data file, then load it in one go with load_sound_set, or behind the
 * game with begin_sound_set, sound_ready and finish_sound_set. The tests share globals such as
 * game, sound_set and the recorders' lists, so the fixture restores what it changed and each
 * loading test ends with destroy_sound_set.
 */
#include "content/content.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/base.h"
#include "content/content_fixtures.h"
#include "game/game.h"
#include "support/test_support.h"

namespace {

// The game whose sounds these tests play.
GAME game;

int played_midis;
// Stands in for play_midi and returns 0, its success value. Music has to be asked for as a loop,
// so a call without one fails the test.
int count_midi(MIDI *, int loop) {
  EXPECT_NE(loop, 0);
  played_midis++;
  return 0;
}

// Puts play_sound in a known world: a player, the options' volumes, no replay speed-up,
// and the sample calls recorded instead of played.
class PlaySoundTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_options = game_options;
    init_game(&game);
    // The two volumes differ so that a recorded 200 or 150 tells which option was used.
    game_options.sound_volume = 200;
    game_options.music_volume = 150;
    game.replay_fast = game.replay_skip = 0;
    played_samples.clear();
    content_play_sample = record_play;
    played_midis = 0;
    content_play_midi = count_midi;
    // The recorder takes the place of the real player, so the tests need this sample only for its
    // address and not for what it sounds like.
    sample = create_sample(8, 0, 11025, 10);
  }
  void TearDown() override {
    destroy_sample(sample);
    content_play_sample = play_sample;
    content_play_midi = play_midi;
    game_options = saved_options;
    game.replay_fast = game.replay_skip = 0;
    init_character(&current_character, "none", 0);
    // The slots are cleared without freeing anything: after the music test bg_beat still points to
    // a sample that the test has already destroyed.
    memset(&sound_set, 0, sizeof sound_set);
  }
  PLAYER &player = game.player;
  GAME_OPTIONS saved_options;
  SAMPLE *sample;
};

TEST_F(PlaySoundTest, PanFollowsThePlayerAcrossTheScreen) {
  // The pan is 32 + 0.3 * x with the fraction dropped: x 85 gives 57.5, so 57, and 555 gives
  // 198.5, so 198. For x 373.33331830502857 the exact value is about 143.9999955, which is nearer
  // to 144 than to the next lower single-precision number.
  struct {
    double x;
    int pan;
  } cases[] = {{0.0, 32},   {320.0, 128}, {640.0, 224}, {85.0, 57}, {555.0, 198},
               // The scaling is done in single precision: in double these give 143, and
               // rounding only the fraction to single precision gives 38.
               {373.33331830502857, 144}, {70.0 / 3.0, 39}};
  for (auto c : cases) {
    player.x = c.x;
    played_samples.clear();
    play_sound(&game, sample, 0, 1);
    ASSERT_EQ(played_samples.size(), 1u);
    EXPECT_EQ(played_samples[0].pan, c.pan) << "x " << c.x;
    EXPECT_EQ(game.last_pan, c.pan);
    // 1000 is Allegro's unchanged speed, expected here because the pitch is not varied and SetUp
    // turned both replay speed-ups off.
    EXPECT_EQ(played_samples[0].freq, 1000);
    EXPECT_EQ(played_samples[0].vol, 200);
    EXPECT_EQ(played_samples[0].loop, 0);
  }
  // A sound not placed by the player plays in the centre and leaves game.last_pan alone.
  played_samples.clear();
  play_sound(&game, sample, 0, 0);
  EXPECT_EQ(played_samples[0].pan, 128);
  // 39 is left over from the last case of the table, x 70 / 3.
  EXPECT_EQ(game.last_pan, 39);
}

TEST_F(PlaySoundTest, PitchComesFromGameRandomAndDoublesPerReplaySpeedUp) {
  struct {
    int fast, skip, factor;
  } cases[] = {{0, 0, 1}, {1, 0, 2}, {0, 3, 2}, {2, 1, 4}};
  for (auto c : cases) {
    seed_game_random(&game, 4321);
    // Draws the number play_sound is going to use; seeding again with the same value then puts the
    // generator back in front of it.
    int r = game_random(&game);
    seed_game_random(&game, 4321);
    game.replay_fast = c.fast;
    game.replay_skip = c.skip;
    played_samples.clear();
    play_sound(&game, sample, 1, 1);
    ASSERT_EQ(played_samples.size(), 1u);
    // Each speed-up that is not zero doubles the pitch once, whatever its size: skip 3 alone gives
    // a factor of 2, fast 2 with skip 1 gives 4. With r % 400 at 250 the base is 1150, so that
    // last case asks for 4600.
    EXPECT_EQ(played_samples[0].freq, (900 + r % 400) * c.factor);
  }
}

TEST_F(PlaySoundTest, SilentSoundsStillDrawTheirPitchNumber) {
  seed_game_random(&game, 99);
  game_random(&game);
  // This is the second number after seed 99. A silent sound must use up the first one, because the
  // pitch comes from the game's own generator: otherwise the same seed would give different later
  // numbers with the sound on and off.
  int after_one = game_random(&game);

  struct {
    bool null_sample;
    int volume;
  } cases[] = {{false, 0}, {true, 200}, {true, 0}};
  for (auto c : cases) {
    game_options.sound_volume = c.volume;
    seed_game_random(&game, 99);
    played_samples.clear();
    play_sound(&game, c.null_sample ? nullptr : sample, 1, 1);
    EXPECT_TRUE(played_samples.empty());
    EXPECT_EQ(game_random(&game), after_one) << "exactly one number drawn";
  }
  // Without vary_pitch nothing is drawn.
  seed_game_random(&game, 99);
  // Here the first number after the seed must still be waiting once play_sound returns.
  int first = game_random(&game);
  seed_game_random(&game, 99);
  play_sound(&game, sample, 0, 0);
  EXPECT_EQ(game_random(&game), first);
}

TEST_F(PlaySoundTest, GameMusicPrefersTheCharactersOwn) {
  SAMPLE *beat = create_sample(8, 0, 11025, 10);
  SAMPLE *own = create_sample(8, 0, 11025, 10);
  sound_set.bg_beat = beat;

  start_play_music(&game);
  ASSERT_EQ(played_samples.size(), 1u);
  EXPECT_EQ(played_samples[0].s, beat);
  EXPECT_EQ(played_samples[0].vol, 150);
  EXPECT_EQ(played_samples[0].pan, 128);
  EXPECT_EQ(played_samples[0].freq, 1000);
  EXPECT_NE(played_samples[0].loop, 0);

  // Both samples are set now, and only the character's own may start.
  current_character.bg_music = own;
  played_samples.clear();
  start_play_music(&game);
  ASSERT_EQ(played_samples.size(), 1u);
  EXPECT_EQ(played_samples[0].s, own);

  // MIDI music comes after the character's sample but before bg_beat.
  std::string dir = make_scratch_dir("midi");
  // The length, 26, is given because the bytes contain zeros, and a string built from the bare
  // literal would end at the first one.
  write_file(dir + "/tune.mid",
             std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\x60\xff\x2f\0", 26));
  current_character.bg_midi = load_midi((dir + "/tune.mid").c_str());
  ASSERT_NE(current_character.bg_midi, nullptr);
  played_samples.clear();
  start_play_music(&game);
  ASSERT_EQ(played_samples.size(), 1u);
  EXPECT_EQ(played_samples[0].s, own);
  // With the sample gone the MIDI is next in line, so no sample is recorded although bg_beat is
  // still set.
  current_character.bg_music = nullptr;
  played_samples.clear();
  start_play_music(&game);
  EXPECT_TRUE(played_samples.empty()) << "the MIDI plays instead of bg_beat";
  EXPECT_EQ(played_midis, 1);

  // At volume 0 neither kind of music may start. The first call would otherwise pick the sample,
  // the second the MIDI.
  game_options.music_volume = 0;
  current_character.bg_music = own;
  played_samples.clear();
  played_midis = 0;
  start_play_music(&game);
  current_character.bg_music = nullptr;
  start_play_music(&game);
  EXPECT_TRUE(played_samples.empty());
  EXPECT_EQ(played_midis, 0);

  destroy_midi(current_character.bg_midi);
  current_character.bg_midi = nullptr;
  destroy_sample(own);
  destroy_sample(beat);
}

TEST(SoundSet, WithoutTheDataFileTheWavFilesAreLoadedAndMissingOnesAlerted) {
  std::string dir = make_scratch_dir("sfxwav");
  ScopedChdir cd(dir);
  create_log();
  mkdir("sfx", 0755);
  // Three of the 22 sounds exist, which leaves 19 alerts. There is no data folder, so the loader
  // has to fall back on these files.
  write_wav("sfx/good.wav");
  write_wav("sfx/step.wav");
  write_wav("sfx/bg_meny.wav");
  recorded_alerts.clear();
  content_alert = record_alert;
  load_sound_set();
  content_alert = show_content_alert;

  // good.wav fills the first praise slot; sweet.wav, the second, is missing and leaves its slot
  // null without moving later sounds up.
  EXPECT_NE(sound_set.praise_sounds[0], nullptr);
  EXPECT_NE(sound_set.step, nullptr);
  EXPECT_NE(sound_set.bg_meny, nullptr);
  EXPECT_EQ(sound_set.praise_sounds[1], nullptr);
  EXPECT_EQ(sound_set.cheer, nullptr);
  // One alert per missing file, in loading order.
  std::vector<std::string> expected;
  // The order of the names is part of the check, since whole lists are compared. The bar at the
  // end of each text comes from the alert's empty third line.
  for (const char *name : {"sweet", "great", "super", "wow", "amazing", "extreme", "fantastic",
                           "splendid", "unbelievable", "bg_beat", "hurryup", "gameover",
                           "tryagain", "aight", "ring", "splat", "menu_change", "menu_choose",
                           "cheer"})
    expected.push_back(std::string("load_sound(): file not found|sfx/") + name + ".wav|");
  EXPECT_EQ(recorded_alerts, expected);

  std::string log = read_file("log.txt");
  EXPECT_NE(log.find("Loading SFX\n loading ogg datafile\n could not load data/sfx13.dat\n"
                     " no sounds loaded\nLoading custom sounds\n"),
            std::string::npos);

  destroy_sound_set();
  // The slots must be null again, not just freed, or a later play would use a destroyed sample.
  EXPECT_EQ(sound_set.praise_sounds[0], nullptr);
  EXPECT_EQ(sound_set.step, nullptr);
}

TEST(SoundSet, TheDataFileFillsEverySlotFromItsItem) {
  std::string dir = make_scratch_dir("sfxdat");
  ScopedChdir cd(dir);
  create_log();
  mkdir("data", 0755);
  // Item k lasts 1000 + k samples, so every slot shows which item it came from;
  // item 5 (extreme) is damaged and item 16 (step) is stereo.
  std::vector<DATAFILE_ITEM> items;
  for (int k = 0; k < 22; k++)
    items.push_back(raw_item(k == 5 ? std::string("broken") : make_ogg(k == 16 ? 2 : 1, 11025,
                                                                       1000 + k)));
  write_datafile("data/sfx13.dat", items, VANTREL_TEST_DATA_PASSWORD);
  recorded_alerts.clear();
  content_alert = record_alert;
  load_sound_set();
  // The real alert goes back before the checks, because a failing ASSERT leaves the test at once
  // and would leave the recorder in place.
  content_alert = show_content_alert;
  EXPECT_TRUE(recorded_alerts.empty());

  // Indexed by tier, giving the item number: tier 0 comes from item 8 and so lasts 1008 samples.
  // Tier 6 comes from the damaged item 5 and has to stay null, with a line in the log but no
  // alert.
  const int praise_items[10] = {8, 18, 9, 17, 21, 1, 5, 6, 15, 20};
  for (int t = 0; t < 10; t++) {
    if (praise_items[t] == 5) {
      EXPECT_EQ(sound_set.praise_sounds[t], nullptr);
      continue;
    }
    ASSERT_NE(sound_set.praise_sounds[t], nullptr) << "tier " << t;
    EXPECT_EQ((int)sound_set.praise_sounds[t]->len, 1000 + praise_items[t]) << "tier " << t;
  }
  // These twelve items and the ten above make up all 22. The length counts samples per channel, so
  // the stereo step from item 16 still has 1016.
  struct {
    SAMPLE *s;
    int item;
  } named[] = {{sound_set.aight, 0},        {sound_set.bg_beat, 2},   {sound_set.bg_meny, 3},
               {sound_set.cheer, 4},        {sound_set.gameover, 7},  {sound_set.hurryup, 10},
               {sound_set.menu_change, 11}, {sound_set.menu_choose, 12}, {sound_set.ring, 13},
               {sound_set.splat, 14},       {sound_set.step, 16},     {sound_set.tryagain, 19}};
  for (auto n : named) {
    ASSERT_NE(n.s, nullptr) << "item " << n.item;
    EXPECT_EQ((int)n.s->len, 1000 + n.item);
  }
  EXPECT_NE(sound_set.step->stereo, 0);
  EXPECT_EQ(sound_set.aight->stereo, 0);

  std::string log = read_file("log.txt");
  EXPECT_NE(log.find(" sfx13.dat loaded\nGetting sounds from data file\n"), std::string::npos);
  EXPECT_NE(log.find("   *** sound 5: failed to create ogg from buffer\n"), std::string::npos);
  EXPECT_NE(log.find("Releasing ogg datafile.\n"), std::string::npos);
  destroy_sound_set();
}

TEST(SoundSet, DataFileItemsAreDecodedInTierOrderThenTheRest) {
  std::string dir = make_scratch_dir("sfxorder");
  ScopedChdir cd(dir);
  create_log();
  mkdir("data", 0755);
  // Every item damaged: the failure lines show the order in which the items are read.
  write_datafile("data/sfx13.dat", std::vector<DATAFILE_ITEM>(22, raw_item("no stream")),
                 VANTREL_TEST_DATA_PASSWORD);
  load_sound_set();

  std::string expected;
  for (int item : {8, 18, 9, 17, 21, 1, 5, 6, 15, 20, 2, 3, 10, 7, 19, 0, 13, 14, 4, 16, 11, 12})
    expected += "   *** sound " + std::to_string(item) + ": failed to create ogg from buffer\n";
  // The lines are searched for as one text from heading to closing line, so an item that is
  // missing, repeated or out of order fails.
  EXPECT_NE(read_file("log.txt").find("Getting sounds from data file\n" + expected +
                                      "Releasing ogg datafile.\n"),
            std::string::npos);
  destroy_sound_set();
}

TEST(SoundSet, DecodedBehindTheGameEverySoundIsTheOneDecodedAtOnce) {
  std::string dir = make_scratch_dir("sfxworker");
  ScopedChdir cd(dir);
  create_log();
  mkdir("data", 0755);
  // Sounds of a few seconds (the menu music of twenty), so the worker is still busy when
  // the first are asked for; item 7 (gameover) is cut short in the middle of its stream.
  std::vector<std::string> streams;
  std::vector<DATAFILE_ITEM> items;
  for (int k = 0; k < 22; k++) {
    // Every third item is stereo. Item 3 lasts 20 seconds; the others run from 22050 samples, one
    // second, to 127050 for item 21, almost six.
    std::string ogg = make_ogg(k % 3 == 0 ? 2 : 1, 22050, k == 3 ? 22050 * 20 : 22050 + 5000 * k);
    if (k == 7) ogg.resize(ogg.size() / 2);
    streams.push_back(ogg);
    items.push_back(raw_item(ogg));
  }
  write_datafile("data/sfx13.dat", items, VANTREL_TEST_DATA_PASSWORD);
  begin_sound_set();
  // Every slot is there at once, at its full length.
  ASSERT_NE(sound_set.bg_meny, nullptr);
  ASSERT_NE(sound_set.step, nullptr);
  EXPECT_EQ((int)sound_set.bg_meny->len, 22050 * 20);
  // Asked for first, the music is ready for its first seconds, and so is a sound the
  // worker comes to last.
  SAMPLE *music = sound_ready(sound_set.bg_meny);
  SAMPLE *step = sound_ready(sound_set.step);
  ASSERT_EQ(music, sound_set.bg_meny);
  ASSERT_EQ(step, sound_set.step);
  // The comparisons below read each sample to its end, so they come after this call and not after
  // sound_ready.
  finish_sound_set();

  // The gameover sound is left out because its stream is cut; it is compared on its own further
  // down.
  struct {
    SAMPLE *s;
    int item;
  } named[] = {{sound_set.aight, 0},        {sound_set.bg_beat, 2},   {sound_set.bg_meny, 3},
               {sound_set.cheer, 4},        {sound_set.hurryup, 10},  {sound_set.menu_change, 11},
               {sound_set.menu_choose, 12}, {sound_set.ring, 13},     {sound_set.splat, 14},
               {sound_set.step, 16},        {sound_set.tryagain, 19}, {sound_set.praise_sounds[0], 8}};
  for (auto n : named) {
    ASSERT_NE(n.s, nullptr) << "item " << n.item;
    OGG_DECODER *d = ogg_open_memory(streams[n.item].data(), (long)streams[n.item].size());
    SAMPLE *direct = ogg_decode_sample(d);
    ogg_close(d);
    ASSERT_NE(direct, nullptr);
    // Length and channels must match before memcmp, whose size comes from the direct sample; a
    // shorter one in the set would be read past its end.
    ASSERT_EQ(n.s->len, direct->len) << "item " << n.item;
    ASSERT_EQ(n.s->stereo, direct->stereo) << "item " << n.item;
    // Samples are 16-bit: 2 bytes each in mono, 4 in stereo. The stereo menu music thus compares
    // 441000 * 4 = 1764000 bytes.
    EXPECT_EQ(memcmp(n.s->data, direct->data, (size_t)direct->len * (direct->stereo ? 4 : 2)), 0)
        << "item " << n.item;
    destroy_sample(direct);
  }
  // The cut stream: whatever the direct decoding of it gives, the set gives the same.
  OGG_DECODER *d = ogg_open_memory(streams[7].data(), (long)streams[7].size());
  SAMPLE *direct = d ? ogg_decode_sample(d) : nullptr;
  ogg_close(d);
  // Either both decodings give a sample or neither does. Item 7 is mono, hence the 2 bytes per
  // sample below.
  EXPECT_EQ(sound_set.gameover == nullptr, direct == nullptr);
  if (direct && sound_set.gameover) {
    ASSERT_EQ(sound_set.gameover->len, direct->len);
    EXPECT_EQ(memcmp(sound_set.gameover->data, direct->data, (size_t)direct->len * 2), 0);
  }
  if (direct) destroy_sample(direct);
  destroy_sound_set();
}

}  // namespace
