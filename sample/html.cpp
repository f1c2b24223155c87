/*
 * Builds the sample site's pages as UTF-8 strings from the song table. Each public function makes
 * the body of one kind of page and hands it to page(), which sets it into the shared layout;
 * fill() does the replacing for both the layout and the play page. The layout declares GBK, so the
 * caller has to convert the result before serving it, and every character used here must exist in
 * GBK. Nothing is kept between calls.
 */
#include "html.h"

#include <initializer_list>
#include <utility>

namespace sorvik::sample {
namespace {

using Fields = std::initializer_list<std::pair<std::string_view, std::string>>;

// Replaces every @NAME@ of the template by its field's value.
std::string fill(std::string_view tmpl, Fields fields) {
  // Fields are replaced in the order given, so a marker inside a value is still filled if its
  // field comes later. Values go in unescaped, which lets BODY, MORE and NEW_WINDOW carry markup;
  // a marker without a field stays in the page as it is.
  std::string page(tmpl);
  for (const auto& [name, value] : fields) {
    const std::string marker = "@" + std::string(name) + "@";
    // The search goes on behind the inserted value, so a value that contains its own marker cannot
    // loop forever.
    for (auto at = page.find(marker); at != std::string::npos; at = page.find(marker, at + value.size())) {
      page.replace(at, marker.size(), value);
    }
  }
  return page;
}

// Head and top bar shared by all pages; @TITLE@, @HOME_LINK@ and @BODY@ are filled in.
constexpr std::string_view kLayout = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta http-equiv="Content-Type" content="text/html; charset=gbk">
<title>@TITLE@</title>
<style>
body { margin: 0; background: #f3efe6; color: #333;
       font-family: "Noto Sans CJK SC", "SimSun", sans-serif; font-size: 14px; }
.top { background: #8c2f39; padding: 8px 16px; }
.top a { color: #fff; text-decoration: none; margin-right: 20px; font-weight: bold; }
.main { max-width: 760px; margin: 16px auto; background: #fff; padding: 12px 24px 20px;
        border: 1px solid #d8d2c4; }
h1 { color: #8c2f39; font-size: 22px; }
h2 { font-size: 16px; border-bottom: 1px solid #e4ddd0; padding-bottom: 4px; }
.meta { color: #777; }
.screen { height: 150px; background: #2b2b33; color: #f0e6c8; font-size: 24px;
          display: flex; align-items: center; justify-content: center; }
.notice { background: #fff8e0; border: 1px solid #e8d9a0; padding: 6px 10px; }
.thread { border-bottom: 1px dashed #ddd; padding: 4px 0 8px; }
.foot { color: #999; text-align: center; font-size: 12px; }
</style>
</head>
<body>
<div class="top"><a href="/">Sorvik示例站</a>@HOME_LINK@<a href="/forum/">技术支持论坛</a></div>
<div class="main">
@BODY@
</div>
<p class="foot">本站只在本机（127.0.0.1）上运行，网页和音频都由示例程序生成。</p>
</body>
</html>
)";

// `recommended`: the top bar links to the recommended song's play page. A
// list page's bar does not, so that its songs are its own.
std::string page(std::string_view title, const std::string& body, bool recommended = true) {
  // Without the recommendation the marker is replaced by an empty string, so no trace of it is
  // left in the bar.
  const std::string homeLink =
      recommended ? "<a href=\"" + playPath(sampleSongs().front()) + "\">今日推荐</a>" : std::string();
  // BODY comes last so that text in a body that looks like one of the other markers is left alone.
  return fill(kLayout, {{"TITLE", std::string(title)}, {"HOME_LINK", homeLink}, {"BODY", body}});
}

std::string songLink(const Song& song) {
  return "<a href=\"" + playPath(song) + "\">《" + std::string(song.title) + "》</a> " +
         std::string(song.singer);
}

// The script's worksUrl entry has the exact form the address scan reads: the key, a colon and a
// quote without blanks, the address, a quote and a comma. Counting from the key's first letter,
// the address starts at position 11, and one of n characters puts the comma at n + 12. The scan
// looks for that comma within 250 positions, so an address may have at most 238 characters and no
// comma of its own. The key must not appear earlier in the page, because the first match counts.
constexpr std::string_view kPlayBody = R"(<h1>@TITLE@</h1>
<p class="meta">演唱：@SINGER@ | 上传：@UPLOADER@ | 日期：@DATE@</p>
<div class="screen">【@TITLE@】 @SINGER@</div>
<p><audio controls preload="none" src="@MEDIA_PATH@"></audio></p>
<p>@STORY@</p>
<p class="notice">@NOTICE@</p>
@NEW_WINDOW@<h2>更多作品</h2>
<ul>
@MORE@</ul>
<script type="text/javascript">
var playInfo = {
  worksId:"@ID@",
  worksName:"@TITLE@",
  worksUrl:"@MEDIA_URL@",
  singer:"@SINGER@"
};
</script>)";

// Shown on the home page: a link with target=_blank and a script that calls
// window.open, the two ways a page asks for a new window.
std::string newWindowSection() {
  // Uses the second and third songs, so the table needs at least three. The path stands in single
  // quotes inside a double-quoted attribute and so must contain neither kind.
  const auto& songs = sampleSongs();
  return "<h2>在新窗口中打开</h2>\n<p><a href=\"" + playPath(songs[2]) +
         "\" target=\"_blank\">在新窗口中打开《" + std::string(songs[2].title) +
         "》</a></p>\n<p><button type=\"button\" onclick=\"window.open('" + playPath(songs[1]) +
         "')\">在新窗口中播放《" + std::string(songs[1].title) + "》</button></p>\n";
}

// What "下载" saves from this page: a song video, whose audio the progress
// window then offers to save, or the audio file itself.
std::string howToSave(const Song& song) {
  const std::string steps = "用Sorvik下载工具打开本页后，点击“解析当前网页”，再点击“下载”，";
  // The match is case-sensitive, and every other ending is treated as a song video. At present one
  // song takes this branch.
  if (song.mediaFile.ends_with(".wav")) return steps + "就能保存本页的音频文件。";
  return steps +
         "就能保存本页的歌曲视频；"
         "下载完成后在下载窗口中点击“保存音频”，还能得到带歌名和歌手的音频文件。";
}

}  // namespace

// The song must be an element of sampleSongs() and not a copy, because it is recognised by its
// address. The origin must not end in a slash, since the media path begins with one.
std::string playPageHtml(const Song& song, std::string_view origin) {
  const auto& songs = sampleSongs();
  std::string more;
  for (const Song& other : songs) {
    // A copy with the same texts would count as another song here and be listed on its own page.
    if (&other != &song) more += "<li>" + songLink(other) + "</li>\n";
  }
  const bool isHome = &song == &songs.front();
  // The player gets the bare media path, which the browser resolves against the page, while the
  // script gets the absolute address, because it is read as text with no page to resolve it
  // against.
  const std::string body = fill(kPlayBody, {{"TITLE", std::string(song.title)},
                                            {"SINGER", std::string(song.singer)},
                                            {"UPLOADER", std::string(song.uploader)},
                                            {"DATE", std::string(song.date)},
                                            {"STORY", std::string(song.story)},
                                            {"ID", std::string(song.id)},
                                            {"MEDIA_PATH", mediaPath(song)},
                                            {"MEDIA_URL", std::string(origin) + mediaPath(song)},
                                            {"NEW_WINDOW", isHome ? newWindowSection() : std::string()},
                                            {"NOTICE", howToSave(song)},
                                            {"MORE", more}});
  return page(std::string(song.title) + " - " + std::string(song.singer) + " - Sorvik示例站", body);
}

// Lists the songs in table order and links to the singer's first page only; the second is reached
// from there.
std::string indexPageHtml() {
  std::string list;
  for (const Song& song : sampleSongs()) {
    list += "<li>" + songLink(song) + "（" + std::string(song.date) + "）</li>\n";
  }
  return page("Sorvik示例站 - 首页",
              "<h1>Sorvik示例站</h1>\n"
              "<p>这是Sorvik下载工具的本地示例站点，用来在不联网的情况下试用下载工具。"
              "每首歌都有自己的播放页，播放页里带着歌曲视频的地址（有一首是音频文件）；"
              "视频和音频都是示例程序在启动时合成的几秒钟画面和音调。</p>\n"
              "<h2>全部作品</h2>\n<ul>\n" +
                  list +
                  "</ul>\n"
                  "<h2>歌手</h2>\n<p><a href=\"" +
                  singerPath(1) + "\">" + std::string(singerOfPage()) +
                  "</a>的作品页（共两页）</p>\n"
                  "<h2>使用方法</h2>\n<ol>\n"
                  "<li>在下载工具里打开任意一个播放页。</li>\n"
                  "<li>点击“解析当前网页”，或者把播放页地址填进地址栏后点击“解析地址”。</li>\n"
                  "<li>解析完成后点击“下载”，歌曲视频会保存到下载文件夹。</li>\n"
                  "<li>下载完成后在下载窗口中点击“保存音频”，"
                  "视频里的歌会另存为带歌名和歌手的音频文件。</li>\n"
                  "</ol>\n"
                  "<p>遇到问题请到<a href=\"/forum/\">技术支持论坛</a>留言。</p>");
}

// Expects 1 or 2. The split, the links and the turn are written for two pages, and kSingerPages
// only supplies the number in the text, so raising it alone adds no page.
std::string singerPageHtml(int number, std::string_view origin) {
  const std::vector<const Song*> songs = singerSongs();
  // Page 1 all but the last song, page 2 all but the first: the ones between
  // are on both. On page 2 the song of both pages is linked with a fragment,
  // the last one with an absolute address: links of every form.
  const std::size_t first = number == 1 ? 0 : 1;
  // The end is exclusive. With the present three songs, page 1 takes indexes 0 and 1 and page 2
  // takes 1 and 2, so index 1 is on both. With two songs no song would be shared, and with one
  // both lists would be empty.
  const std::size_t end = number == 1 ? songs.size() - 1 : songs.size();
  std::string list;
  for (std::size_t i = first; i < end; ++i) {
    const Song& song = *songs[i];
    std::string href = playPath(song);
    // The fragment makes the shared song's link differ from the one on page 1 although it leads to
    // the same play page, so comparing plain link texts would not find the repeat.
    if (number == 2 && i == first) href += "#comments";
    // Put in front after the fragment is added, so a song that is both first and last on page 2
    // gets both.
    if (number == 2 && i + 1 == end) href = std::string(origin) + href;
    // Each entry has a second link, to the media file, which is not a play page and must not be
    // taken for another song.
    list += "<li><a href=\"" + href + "\">" + std::string(song.title) + "</a>（" + std::string(song.date) +
            "） <a href=\"" + mediaPath(song) + "\">试听</a></li>\n";
  }
  // Only page 1 has a link with the words for "next page"; page 2 points back with other words, so
  // following next pages ends there.
  const std::string turn = number == 1 ? "<a href=\"" + singerPath(2) + "\">下一页</a>"
                                       : "<a href=\"" + singerPath(1) + "\">上一页</a>";
  const std::string singer(singerOfPage());
  // The final false matters most on page 2: the bar would otherwise link to the first song, which
  // that page's list leaves out.
  return page(singer + "的作品（第 " + std::to_string(number) + " 页）- Sorvik示例站",
              "<h1>歌手：" + singer + "</h1>\n<p class=\"meta\">共 " + std::to_string(songs.size()) +
                  " 首作品 | 第 " + std::to_string(number) + " 页，共 " + std::to_string(kSingerPages) +
                  " 页</p>\n"
                  "<p class=\"notice\">用命令行程序 sorvik-get 打开本页的地址，两页上的歌曲会按顺序全部下载，"
                  "两页都有的歌只下载一次。</p>\n<ul>\n" +
                  list + "</ul>\n<p>" + turn + " <a href=\"/\">返回首页</a></p>",
              false);
}

std::string forumPageHtml() {
  return page("技术支持论坛 - Sorvik示例站",
              "<h1>技术支持论坛（示例）</h1>\n"
              "<p class=\"meta\">本论坛是示例页面，只能浏览，不能发帖。</p>\n"
              "<div class=\"thread\"><h2>【公告】下载工具使用说明</h2>\n"
              "<p>打开播放页，点击“解析当前网页”，看到解析完成的提示后点击“下载”即可。</p></div>\n"
              "<div class=\"thread\"><h2>解析不到地址怎么办？</h2>\n"
              "<p>请确认打开的是播放页而不是首页。播放页的地址形如 /play/id_数字.html。</p></div>\n"
              "<div class=\"thread\"><h2>网页是什么编码？</h2>\n"
              "<p>本站的网页都是GBK编码，下载工具按代码页936解码，不用做任何设置。</p></div>\n"
              "<p><a href=\"/\">返回首页</a></p>");
}

// Gives only the page's text; the caller has to send the matching status.
std::string notFoundPageHtml() {
  return page("页面不存在 - Sorvik示例站",
              "<h1>页面不存在</h1>\n<p>您要找的页面不在本站。请<a href=\"/\">返回首页</a>。</p>");
}

}  // namespace sorvik::sample
