// What the sample site shows: its songs, one play page each. The texts are
// Simplified Chinese, kept here as UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wav.h"

namespace sorvik::sample {

struct Song {
  std::string_view id;  // the play page is /play/id_<id>.html
  std::string_view title;
  std::string_view singer;
  std::string_view uploader;
  std::string_view date;       // upload date, YYYY-MM-DD
  std::string_view story;      // a paragraph about the song
  std::string_view mediaFile;  // the media file is /works/<mediaFile>: a song video (.mp4) or a .wav
  int beatsPerMinute;
  std::vector<Note> melody;
};

// Every song of the site. The first is the program's home page,
// /play/id_1142340998430352635.html.
const std::vector<Song>& sampleSongs();

std::string playPath(const Song& song);   // "/play/id_<id>.html"
std::string mediaPath(const Song& song);  // "/works/<mediaFile>"

// The singer whose page the site shows (the first song's), and their songs
// in the order of the site.
std::string_view singerOfPage();
std::vector<const Song*> singerSongs();
// The singer's page is a list over two pages, 1 and 2: the first shows all
// of their songs but the last, the second all but the first, so that a song
// is on both.
inline constexpr int kSingerPages = 2;
std::string singerPath(int page);

}  // namespace sorvik::sample
