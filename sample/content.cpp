/*
 * Holds the sample site's songs in one table and derives the site's paths and the singer's list
 * from it. The order of the table carries meaning: the first song is the home page and decides
 * whose page the singer's page is, and the page builders also pick songs by index. The table is
 * built once and not changed afterwards, so references and pointers to its songs stay good and a
 * song can be known by its address.
 */
#include "content.h"

namespace sorvik::sample {
namespace {

// MIDI keys of the notes the melodies use (C major pentatonic around C5).
enum Key : int {
  // The enum is unscoped so that its keys can stand in a Note's braces without a cast.
  Rest = 0,
  G4 = 67,
  A4 = 69,
  C5 = 72,
  D5 = 74,
  E5 = 76,
  G5 = 79,
  A5 = 81,
  C6 = 84,
};

}  // namespace

const std::vector<Song>& sampleSongs() {
  // Built on the first call. The text fields are views of string literals, so they need no owner;
  // a view of a temporary string would dangle here.
  static const std::vector<Song> songs = {
      {.id = "1142340998430352635",
       .title = "晨光小调",
       .singer = "林小雨",
       .uploader = "小雨的歌房",
       .date = "2026-11-03",
       .story = "清晨的第一缕阳光照进窗台，这首小调只用了五个音，写的是早晨的轻快。"
                "本页的视频是示例程序现场合成的一段音调和画面，大约五秒钟。",
       .mediaFile = "chenguang.mp4",
       .beatsPerMinute = 120,
       .melody = {{C5, 1}, {D5, 1}, {E5, 1}, {G5, 1}, {A5, 1}, {G5, 1}, {E5, 1}, {D5, 1}, {C5, 2}}},
      {.id = "1142340998430352701",
       .title = "山间清泉",
       .singer = "周远山",
       .uploader = "远山工作室",
       .date = "2026-11-12",
       .story = "泉水从山石间流过，一路叮咚作响。旋律先下后上，像溪水绕过石头。"
                "视频同样由示例程序合成。",
       .mediaFile = "qingquan.mp4",
       .beatsPerMinute = 132,
       .melody =
           {{E5, 1}, {D5, 1}, {C5, 1}, {A4, 1}, {G4, 1}, {A4, 1}, {C5, 1}, {E5, 1}, {D5, 2}, {Rest, 1}}},
      {.id = "1142340998430352776",
       .title = "夜空星语",
       .singer = "苏晚晴",
       .uploader = "晚晴音乐",
       .date = "2026-11-20",
       .story = "夏夜仰望星空，星星一闪一闪，好像在说悄悄话。这首歌节奏舒缓，适合睡前听。",
       .mediaFile = "xingyu.mp4",
       .beatsPerMinute = 96,
       .melody = {{G5, 1}, {A5, 1}, {C6, 2}, {A5, 1}, {G5, 1}, {E5, 2}, {G5, 2}}},
      {.id = "1142340998430352890",
       .title = "江南雨巷",
       .singer = "陈默",
       .uploader = "陈默的小屋",
       .date = "2026-12-01",
       .story = "细雨落在青石板路上，撑伞走过长长的小巷。旋律在低音区慢慢展开。",
       .mediaFile = "yuxiang.wav",
       .beatsPerMinute = 108,
       .melody = {{A4, 1}, {C5, 1}, {D5, 1}, {E5, 2}, {D5, 1}, {C5, 1}, {A4, 2}}},
      {.id = "1142340998430352950",
       .title = "午后花园",
       .singer = "林小雨",
       .uploader = "小雨的歌房",
       .date = "2026-12-08",
       .story = "午后的花园里，蜜蜂绕着花飞来飞去。旋律一步一步往上走，又轻轻落回原处。"
                "视频同样由示例程序合成。",
       .mediaFile = "huayuan.mp4",
       .beatsPerMinute = 112,
       .melody = {{E5, 1}, {G5, 1}, {A5, 1}, {G5, 1}, {E5, 1}, {D5, 1}, {C5, 2}}},
      {.id = "1142340998430353017",
       .title = "晚风谣",
       .singer = "林小雨",
       .uploader = "小雨的歌房",
       .date = "2026-12-15",
       .story = "傍晚的风吹过田野，远处有人在唱歌。这首歌很短，像一句轻轻的晚安。",
       .mediaFile = "wanfeng.mp4",
       .beatsPerMinute = 100,
       .melody = {{G4, 1}, {A4, 1}, {C5, 2}, {D5, 1}, {C5, 1}, {A4, 1}, {G4, 2}}},
  };
  return songs;
}

std::string playPath(const Song& song) { return "/play/id_" + std::string(song.id) + ".html"; }

std::string_view singerOfPage() { return sampleSongs().front().singer; }

// Never empty, since the first song matches its own singer. At present it holds the first, fifth
// and sixth songs, as pointers into the table and not copies.
std::vector<const Song*> singerSongs() {
  std::vector<const Song*> songs;
  for (const Song& song : sampleSongs())
    if (song.singer == singerOfPage()) songs.push_back(&song);
  return songs;
}

// Any number but 1 gives the second page's path. The name in the path is fixed text, so it has to
// be changed by hand if another singer's song moves to the front of the table.
std::string singerPath(int page) { return page == 1 ? "/singer/linxiaoyu.html" : "/singer/linxiaoyu-2.html"; }

std::string mediaPath(const Song& song) { return "/works/" + std::string(song.mediaFile); }

}  // namespace sorvik::sample
