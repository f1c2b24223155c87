// The sample site's pages as UTF-8 HTML. Every page declares charset GBK,
// because the site serves it converted to GBK.
#pragma once

#include <string>
#include <string_view>

#include "content.h"

namespace sorvik::sample {

// A play page whose script carries the song's media address as
//   worksUrl:"<origin>/works/<mediaFile>",
// `origin` is the site's own "http://127.0.0.1:PORT". The first song's page
// (the home page) also opens other play pages in a new window.
std::string playPageHtml(const Song& song, std::string_view origin);
std::string indexPageHtml();
// Page `number` (1 or 2) of the singer's list of songs (singerPath): links
// to their play pages and media, to the other page ("下一页" on the first)
// and to the index.
std::string singerPageHtml(int number, std::string_view origin);
std::string forumPageHtml();
std::string notFoundPageHtml();

}  // namespace sorvik::sample
