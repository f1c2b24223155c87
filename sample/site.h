// The sample site: a small song-video site on 127.0.0.1 for trying the
// program without a network. Play pages, an index and a forum page, all in
// Simplified Chinese and served as "text/html; charset=GBK", and the media
// files that the play pages point at, synthesised at start-up.
#pragma once

#include <httplib.h>

namespace sorvik::sample {

// Binds `server` to 127.0.0.1:port (port 0: a free port that the system
// picks) with a socket that never shares its port: cpp-httplib's default
// SO_REUSEPORT would let a second server bind a port that is already taken.
// Returns the bound port, or -1 when the port cannot be bound.
int bindLoopback(httplib::Server& server, int port);

// Renders every page and media file for a site reached at
// http://127.0.0.1:port and registers the handlers that serve them:
//   /, /index.html            the index page
//   /play/id_<id>.html        one play page per song
//   /singer/linxiaoyu.html    a singer's songs, a list page, and its next
//   /singer/linxiaoyu-2.html  page
//   /forum/                   the support forum page (/forum redirects here)
//   /works/<name>.wav         the media files, audio/wav, as attachments
// Any other address gets a 404 page. Throws std::runtime_error if a page's
// text cannot be encoded in GBK.
void mountSampleSite(httplib::Server& server, int port);

}  // namespace sorvik::sample
