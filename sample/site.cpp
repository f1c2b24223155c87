/*
 * Renders the whole site once into a map from path to Resource and answers requests from that map.
 * bindLoopback has to come first, because mountSampleSite writes the port into the addresses
 * inside the pages. Songs pass through mediaResource, which encodes a video or a WAV. After
 * mounting, the handler only reads the map and the 404 page.
 */
#include "site.h"

#include <sys/socket.h>

#include <map>
#include <memory>
#include <string>

#include "content.h"
#include "gbk.h"
#include "html.h"
#include "media_video.h"
#include "wav.h"

namespace sorvik::sample {
namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr const char* kPageType = "text/html; charset=GBK";

struct Resource {
  std::string body;
  std::string contentType;
  std::string disposition;  // Content-Disposition, empty for none
};

Resource gbkPage(const std::string& utf8Html) { return {utf8ToGbk(utf8Html), kPageType, {}}; }

}  // namespace

int bindLoopback(httplib::Server& server, int port) {
  // Replaces cpp-httplib's own option callback. It must be set before binding, which creates the
  // socket and applies the options.
  server.set_socket_options([](socket_t sock) {
    // SO_REUSEADDR only lets a restarted site reuse a port still in TIME_WAIT;
    // a port that another socket listens on stays refused.
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  if (port == 0) return server.bind_to_any_port(kHost);
  return server.bind_to_port(kHost, port) ? port : -1;
}

// The song's media file, made now: a song video (the melody as AAC, a
// moving picture as H.264, in MP4) or, for a ".wav" name, the melody as WAV.
Resource mediaResource(const Song& song) {
  const std::string disposition = "attachment; filename=\"" + std::string(song.mediaFile) + "\"";
  if (song.mediaFile.ends_with(".wav"))
    return {synthesizeWav(song.melody, song.beatsPerMinute), "audio/wav", disposition};
  const std::vector<std::int16_t> samples = synthesizeMelody(song.melody, song.beatsPerMinute);
  MediaRecipe recipe;
  recipe.muxer = "mp4";
  recipe.audioEncoder = "aac";
  recipe.videoEncoder = "libx264";
  recipe.sampleRate = kMelodySampleRate;
  recipe.seconds = static_cast<double>(samples.size()) / kMelodySampleRate;
  // Turns 16-bit samples into -1 to 1: -16384 gives -0.5. The encoder's last whole frame can ask
  // for times past the melody's end, which get silence. `samples` is held by reference and
  // outlives the call to makeMediaFile.
  recipe.signal = [&samples](double t) {
    const auto i = static_cast<std::size_t>(t * kMelodySampleRate);
    return i < samples.size() ? samples[i] / 32768.0f : 0.0f;
  };
  recipe.width = 320;
  recipe.height = 180;
  recipe.framesPerSecond = 15;
  recipe.keyFrameInterval = 15;
  return {makeMediaFile(recipe), "video/mp4", disposition};
}

// `port` must be the one that bindLoopback returned, not the 0 that may have been passed to it.
void mountSampleSite(httplib::Server& server, int port) {
  const std::string origin = std::string("http://") + kHost + ":" + std::to_string(port);

  // Shared with the handler, which outlives this call. Nothing changes the map once the handler is
  // registered, so the server's threads can read it without a lock.
  auto site = std::make_shared<std::map<std::string, Resource>>();
  Resource index = gbkPage(indexPageHtml());
  (*site)["/"] = index;
  (*site)["/index.html"] = index;
  (*site)["/forum/"] = gbkPage(forumPageHtml());
  for (int number = 1; number <= kSingerPages; ++number)
    (*site)[singerPath(number)] = gbkPage(singerPageHtml(number, origin));
  for (const Song& song : sampleSongs()) {
    (*site)[playPath(song)] = gbkPage(playPageHtml(song, origin));
    (*site)[mediaPath(song)] = mediaResource(song);
  }
  auto notFound = std::make_shared<const std::string>(utf8ToGbk(notFoundPageHtml()));

  // The pattern matches every path, so the map alone decides what exists.
  server.Get(".*", [site, notFound](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/forum") {
      response.set_redirect("/forum/");
      return;
    }
    // find, not operator[], which would add an entry for each unknown path.
    const auto found = site->find(request.path);
    if (found == site->end()) {
      response.status = 404;
      response.set_content(*notFound, kPageType);
      return;
    }
    const Resource& resource = found->second;
    if (!resource.disposition.empty()) {
      response.set_header("Content-Disposition", resource.disposition);
    }
    response.set_content(resource.body, resource.contentType);
  });
}

}  // namespace sorvik::sample
